/*
 * Builds the hub's notices and refusal texts as plain values from the arguments it is given.
 * Warnings are WarningNotice structs that keep their default, invisible state when there is
 * nothing to say. Short texts describe the catalogue's origin, its expiry, a catalogue URL that
 * cannot be saved and the connection state. No function keeps state between calls, so they can be
 * called in any order.
 */
#include "hub/HubNotices.h"

#include "security/HubSecurity.h"

namespace hub
{
// Only the installing state blocks deletion; an empty string means deletion may go ahead.
juce::String getDeleteFromVaultRefusal (const ProductInstance& instance)
{
    if (instance.state == ProductInstance::State::installing)
        return "Not available while " + instance.product.name + " is being installed from the Vault";
    return {};
}

WarningNotice makeStartupRecoveryWarning (const juce::StringArray& vaultNotes, const juce::StringArray& installNotes)
{
    juce::StringArray lines;
    // Each note is trimmed and blank ones are skipped. Duplicates are compared after the prefix is
    // added, so a repeat within one list collapses, but the same note under Vault and Install
    // appears twice. For example, vault notes " x " and "x" give the single line "Vault: x".
    const auto addNotes = [&lines] (const juce::StringArray& notes, const juce::String& prefix)
    {
        for (const auto& note : notes)
        {
            const auto trimmed = note.trim();
            if (trimmed.isNotEmpty())
                lines.addIfNotAlreadyThere (prefix + trimmed);
        }
    };
    addNotes (vaultNotes, "Vault: ");
    addNotes (installNotes, "Install: ");

    // With nothing to report, the default WarningNotice is returned: not visible, with every text
    // empty.
    if (lines.isEmpty())
        return {};

    // The braces fill visible, statusText, title and body in their declared order.
    return {true, "Recovery attention required", "ORVEN Hub Recovery Notice",
            "ORVEN Hub protected the last-good product state during startup. The following recovery items need your "
            "attention:\n\n" +
                lines.joinIntoString ("\n")};
}

WarningNotice makeDownloadCleanupWarning (const juce::String& productName, bool ok, const juce::String& message)
{
    const auto trimmed = message.trim();
    // Failures, and successes without a message, both give an invisible notice; only a success
    // with a non-blank message warns.
    if (!ok || trimmed.isEmpty())
        return {};

    return {true, "Download complete - cleanup attention required", "Download Completed with a Cleanup Warning",
            productName +
                " downloaded and passed verification, but ORVEN Hub retained a recovery artifact that needs "
                "attention.\n\n" +
                trimmed};
}

WarningNotice makeCatalogueSignatureWarning (const juce::String& host)
{
    return {true, "Catalogue signature check failed", "Catalogue Not Verified",
            "The catalogue from " + host +
                " failed its signature check and was not used. The last verified catalogue is shown."};
}

WarningNotice makeCatalogueRecordWarning (const juce::String& sentence)
{
    if (sentence.trim().isEmpty())
        return {};
    // The body is the trimmed sentence, so surrounding whitespace from the manifest service never
    // reaches the dialog.
    return {true, "Catalogue record damaged: built-in catalogue shown", "Catalogue Not Verified", sentence.trim()};
}

namespace
{
/** A Unix time as a calendar date in UTC ("2026-12-13"). */
juce::String utcDate (juce::int64 unixSeconds)
{
    // juce::Time counts milliseconds, hence the factor of 1000. The first ten characters of the
    // ISO-8601 text are the year-month-day part.
    return juce::Time (unixSeconds * 1000).toISO8601 (true).substring (0, 10);
}
} // namespace

juce::String getCatalogueOriginText (const ManifestService::Origin& origin)
{
    using Source = ManifestService::Origin::Source;
    // Declared as UTF-8, so the separator's non-ASCII character is decoded correctly when the
    // string is built.
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    juce::String text = "Built-in catalogue";
    // For builtIn the initial text stands.
    switch (origin.source)
    {
        case Source::signedCache:
            text = "Signed catalogue" + separator + "key " + origin.keyId + separator + utcDate (origin.timestamp);
            break;
        case Source::localOverride:
            text = "Local override (not signature-checked)";
            break;
        case Source::builtIn:
            break;
    }
    // The demo-key suffix is appended whatever the source, the built-in catalogue included.
    if (origin.demoKey)
        text << separator << juce::String (juce::CharPointer_UTF8 ("Demo key \xe2\x80\x94 not for release"));
    return text;
}

juce::String getStaleCatalogueText (const ManifestService::Origin& origin)
{
    if (!origin.stale)
        return {};
    return "The catalogue expired on " + utcDate (origin.expires) + " and may be out of date";
}

juce::String getCatalogueUrlProblem (const juce::String& text)
{
    const auto url = text.trim();
    // A result of 0 or less rejects both text without "://" (index −1) and text that begins with
    // it (index 0), such as "://host".
    if (url.indexOf ("://") <= 0)
        return "Not saved: this is not a URL (a catalogue URL starts with https://).";
    if (!url.startsWithIgnoreCase ("https://"))
        return "Not saved: only an https:// URL is used, so that the catalogue comes over a checked connection.";
    // This runs on the trimmed text, so only whitespace inside the URL is caught.
    if (url.containsAnyOf (" \t\r\n"))
        return "Not saved: a URL has no spaces.";
    const auto authority =
        url.substring (8).upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    // A rejection by hubSecurity::isProductionHttpsUrl is also reported with the missing-server
    // sentence.
    if (authority.isEmpty() || authority.startsWithChar (':') || !hubSecurity::isProductionHttpsUrl (url))
        return "Not saved: no server name after https://.";
    return {};
}

juce::String getConnectionTooltip (bool online, const juce::String& refreshFailure)
{
    if (online)
        return "The catalogue was refreshed from the vendor's server.";
    if (refreshFailure.isEmpty())
        return "The catalogue has not been refreshed from the vendor's server yet.";
    return "The latest catalogue refresh failed: " + refreshFailure + ".";
}

juce::String getCatalogueCheckText (bool online, const juce::String& refreshFailure, juce::Time checkedAt)
{
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // %H:%M is the 24-hour hour and minute of checkedAt. When there is no failure text, the word
    // "offline" stands in its place below.
    const auto when = "checked " + checkedAt.formatted ("%H:%M");
    if (online)
        return "Catalogue up to date" + separator + when;
    return "Catalogue not updated: " + (refreshFailure.isNotEmpty() ? refreshFailure : juce::String ("offline")) +
           separator + when;
}
} // namespace hub
