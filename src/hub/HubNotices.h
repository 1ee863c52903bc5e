#pragma once

#include "catalogue/ManifestService.h"
#include "catalogue/ProductInstance.h"

#include <juce_core/juce_core.h>

/** The notices the hub raises and the refusals it gives, as values: built from what happened, shown by a view. Pure
    functions, tested without a display. */
namespace hub
{
/** Why the product's Vault copy cannot be deleted now, or empty when nothing stands in the way: an install reads that
    installer while it runs. */
juce::String getDeleteFromVaultRefusal (const ProductInstance& instance);

/** A warning the hub shows once: a status-bar text and a dialog. When not visible every text is empty. */
struct WarningNotice
{
    bool visible = false;
    juce::String statusText;
    juce::String title;
    juce::String body;
};

/** The notice for what start-up recovery of the Vault and of the installs reported: one line per distinct,
    non-blank note, or an invisible notice when there is nothing to say. */
WarningNotice makeStartupRecoveryWarning (const juce::StringArray& vaultNotes, const juce::StringArray& installNotes);

/** The notice for a download that succeeded but left a recovery artefact behind (a non-blank message on success);
    invisible otherwise, failures included (they have their own dialog). */
WarningNotice makeDownloadCleanupWarning (const juce::String& productName, bool ok, const juce::String& message);

/** The notice for a manifest from the network that failed its signature check (or came older than the last one
    accepted) and was not used. */
WarningNotice makeCatalogueSignatureWarning (const juce::String& host);

/** The notice for a record of accepted catalogues that is missing, damaged or cannot be written, so that the cached
    catalogue is not believed: the sentence the manifest service gives, or an invisible notice when it gives none. */
WarningNotice makeCatalogueRecordWarning (const juce::String& sentence);

/** Where the shown catalogue came from, for the settings page: "Signed catalogue · key <key id> · <date>", "Built-in
    catalogue" or "Local override (not signature-checked)", followed by " · Demo key — not for release" in a build
    that trusts a throw-away demo key. */
juce::String getCatalogueOriginText (const ManifestService::Origin& origin);

/** The status bar's line for a catalogue past its expiry; empty when it is not stale. */
juce::String getStaleCatalogueText (const ManifestService::Origin& origin);

/** Why the text cannot be stored as the catalogue URL, as a sentence for beside the field ("Not saved: …"); empty
    when it is an https URL with a server name. The catalogue is fetched over checked TLS only, so anything else would
   leave the hub offline without a word. */
juce::String getCatalogueUrlProblem (const juce::String& text);

/** The connection pill's tooltip: that the catalogue came from the server, or why the latest refresh did not. */
juce::String getConnectionTooltip (bool online, const juce::String& refreshFailure);

/** The one line a manual update check ends with: "Catalogue up to date · checked 23:41", or why it could not be
    checked ("Catalogue not updated: name not found · checked 23:41"). */
juce::String getCatalogueCheckText (bool online, const juce::String& refreshFailure, juce::Time checkedAt);

} // namespace hub
