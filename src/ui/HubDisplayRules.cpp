#include "ui/HubDisplayRules.h"

#include "catalogue/ManifestService.h"
#include "platform/ByteSizeText.h"
#include "ui/HubLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hub
{
namespace
{
using State = ProductInstance::State;

const juce::String emDash = juce::String::charToString ((juce::juce_wchar)0x2014);
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar)0x2026);

juce::String percentText (double fraction)
{
    return juce::String (juce::roundToInt (fraction * 100.0)) + "%";
}

bool hasDownload (const ProductInstance& instance, bool online)
{
    if (!online)
        return false;

    const auto* asset = instance.product.getAssetForCurrentPlatform();
    return asset != nullptr && asset->url.startsWithIgnoreCase ("http");
}

PrimaryActionSpec makeSpec (const juce::String& label, const juce::String& actionId, const juce::String& tooltip,
                            juce::Colour background, juce::Colour textColour, bool enabled)
{
    return {label, actionId, tooltip, background, textColour, enabled};
}

/** The orange fetch button (download or update): live with a download, greyed text and disabled without one. */
PrimaryActionSpec fetchSpec (const juce::String& label, const juce::String& actionId, bool canFetch, bool online,
                             const juce::String& liveTooltip, const juce::String& offlineTooltip)
{
    if (canFetch)
        return makeSpec (label, actionId, liveTooltip, HubLookAndFeel::accentOrange, HubLookAndFeel::textPrimary, true);

    const auto tooltip = online ? juce::String ("No download available for this platform") : offlineTooltip;
    return makeSpec (label, actionId, tooltip, HubLookAndFeel::accentOrange, HubLookAndFeel::textDim, false);
}
} // namespace

bool updateInstallsFromVault (const ProductInstance& instance)
{
    return instance.state == State::updateAvailable && instance.vaultedVersion.isNotEmpty() &&
           instance.availableVersion.isNotEmpty() &&
           compareProductVersions (instance.vaultedVersion, instance.availableVersion) == 0;
}

PrimaryActionSpec getPrimaryActionSpec (const ProductInstance& instance, bool online)
{
    const auto canFetch = hasDownload (instance, online);

    switch (instance.state)
    {
        case State::downloading:
        {
            // The button is disabled but keeps its tooltip: the place to read how far the download has got.
            const auto detail = getDownloadDetailSummary (instance.downloadFigures);
            return makeSpec (percentText (instance.downloadProgress), {},
                             detail.isEmpty() ? juce::String ("Download in progress")
                                              : "Download in progress: " + detail,
                             HubLookAndFeel::bgRaised, HubLookAndFeel::textDim, false);
        }

        case State::cached:
            return makeSpec ("INSTALL", "install", "Install from the Vault (works offline)",
                             HubLookAndFeel::accentOrange, HubLookAndFeel::textPrimary, true);

        case State::installing:
            return makeSpec ("INSTALLING" + ellipsis, {}, "Install in progress", HubLookAndFeel::bgRaised,
                             HubLookAndFeel::textDim, false);

        case State::installed:
            if (instance.product.installType == Product::InstallType::factoryContent)
                return makeSpec ("REVEAL", "reveal", "Show the installed sound pack", HubLookAndFeel::accentCyan,
                                 HubLookAndFeel::bgDark, true);
            return makeSpec ("Open", "open", "Launch " + instance.product.name, HubLookAndFeel::accentCyan,
                             HubLookAndFeel::bgDark, true);

        case State::updateAvailable:
            // The offered version already sits verified in the Vault: installing it needs no download and no network.
            if (updateInstallsFromVault (instance))
                return makeSpec ("UPDATE", "install",
                                 "Install version " + instance.availableVersion + " from the Vault",
                                 HubLookAndFeel::accentOrange, HubLookAndFeel::textPrimary, true);
            return fetchSpec ("UPDATE", "update", canFetch, online,
                              "Download version " + instance.availableVersion + " to the Vault",
                              "Offline " + emDash + " updates unavailable");

        case State::notInstalled:
            break;
    }

    return fetchSpec ("DOWNLOAD", "download", canFetch, online, "Download the installer to the Vault",
                      "Offline " + emDash + " downloads unavailable");
}

void applyPrimaryActionSpec (juce::TextButton& button, const PrimaryActionSpec& spec)
{
    button.setButtonText (spec.label);
    button.setColour (juce::TextButton::buttonColourId, spec.background);
    button.setColour (juce::TextButton::textColourOffId, spec.textColour);
    button.setEnabled (spec.enabled);
    button.setTooltip (spec.tooltip);
}

juce::String getDeleteFromVaultRefusal (const ProductInstance& instance)
{
    if (instance.state == State::installing)
        return "Not available while " + instance.product.name + " is being installed from the Vault";
    return {};
}

juce::String getStatusChipText (const ProductInstance& instance)
{
    switch (instance.state)
    {
        case State::downloading:
            return "Downloading " + percentText (instance.downloadProgress);
        case State::cached:
            return "Cached";
        case State::installing:
            return "Installing" + ellipsis;
        case State::installed:
        {
            auto text = juce::String::charToString ((juce::juce_wchar)0x2713) + " Installed";
            if (instance.installedVersion.isNotEmpty())
                text << " v" << instance.installedVersion;
            return text;
        }
        case State::updateAvailable:
            return "NEW UPDATE AVAILABLE  " + juce::String::charToString ((juce::juce_wchar)0x00b7) + "  " +
                   instance.availableVersion;
        case State::notInstalled:
            break;
    }
    return "Not Installed";
}

juce::String formatBytes (juce::int64 bytes)
{
    constexpr juce::int64 kib = 1024;
    constexpr juce::int64 mib = kib * 1024;
    constexpr juce::int64 gib = mib * 1024;

    if (bytes <= 0)
        return "0 B";
    if (bytes < kib)
        return juce::String (bytes) + " B";
    // juce::String's double constructor writes six significant digits without trailing zeros: "1.5", "315.167".
    if (bytes < mib)
        return juce::String ((double)bytes / (double)kib) + " KB";
    if (bytes < gib)
        return juce::String ((double)bytes / (double)mib) + " MB";
    return juce::String ((double)bytes / (double)gib, 1) + " GB";
}

juce::String formatDownloadedBytes (juce::int64 done, juce::int64 total)
{
    const auto doneText = byteSizeText::format (done);
    return total >= 1 ? doneText + " of " + byteSizeText::format (total) : doneText;
}

juce::String formatTransferSpeed (double bytesPerSecond)
{
    if (bytesPerSecond < 0.0)
        return {};
    return byteSizeText::format ((juce::int64)std::llround (bytesPerSecond)) + "/s";
}

juce::String formatTimeLeft (double seconds)
{
    if (seconds < 0.0)
        return {};

    // Whole seconds, rounded up: a download with half a second to go is not "0 s" away.
    const auto total = juce::jmax ((juce::int64)1, (juce::int64)std::ceil (seconds));
    if (total < 60)
        return "about " + juce::String (total) + " s left";

    const auto minutes = (total + 30) / 60;
    if (minutes < 60)
        return "about " + juce::String (minutes) + " min left";

    const auto hours = minutes / 60;
    const auto rest = minutes % 60;
    return "about " + juce::String (hours) + " h" + (rest > 0 ? " " + juce::String (rest) + " min" : juce::String()) +
           " left";
}

juce::String formatResumedAt (juce::int64 bytes)
{
    return bytes > 0 ? "Resumed at " + byteSizeText::format (bytes) : juce::String();
}

DownloadDetailText getDownloadDetailText (const ProductInstance::DownloadFigures& figures)
{
    DownloadDetailText text;
    // Nothing reported yet: no "0 B" to show.
    if (figures.bytesDone < 1 && figures.bytesTotal < 1)
        return text;

    text.bytes = formatDownloadedBytes (figures.bytesDone, figures.bytesTotal);
    juce::StringArray rate;
    rate.add (formatTransferSpeed (figures.bytesPerSecond));
    rate.add (formatTimeLeft (figures.secondsLeft));
    rate.removeEmptyStrings();
    text.rate = rate.joinIntoString (detailSeparator);
    text.resumed = formatResumedAt (figures.resumedAt);
    return text;
}

juce::String getDownloadDetailSummary (const ProductInstance::DownloadFigures& figures)
{
    const auto text = getDownloadDetailText (figures);
    juce::StringArray pieces{text.resumed, text.bytes, text.rate};
    pieces.removeEmptyStrings();
    return pieces.joinIntoString (detailSeparator);
}

juce::String truncatePathForDisplay (const juce::String& path, int maxCharacters)
{
    if (path.length() <= maxCharacters)
        return path;
    if (maxCharacters <= 0)
        return {};
    return ellipsis + path.getLastCharacters (maxCharacters - 1);
}

WarningNotice makeStartupRecoveryWarning (const juce::StringArray& vaultNotes, const juce::StringArray& installNotes)
{
    juce::StringArray lines;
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

    if (lines.isEmpty())
        return {};

    return {true, "Recovery attention required", "ORVEN Hub Recovery Notice",
            "ORVEN Hub protected the last-good product state during startup. The following recovery items need your "
            "attention:\n\n" +
                lines.joinIntoString ("\n")};
}

WarningNotice makeDownloadCleanupWarning (const juce::String& productName, bool ok, const juce::String& message)
{
    const auto trimmed = message.trim();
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

namespace
{
/** A Unix time as a calendar date in UTC ("2026-12-13"). */
juce::String utcDate (juce::int64 unixSeconds)
{
    return juce::Time (unixSeconds * 1000).toISO8601 (true).substring (0, 10);
}
} // namespace

juce::String getCatalogueOriginText (const ManifestService::Origin& origin)
{
    using Source = ManifestService::Origin::Source;
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    juce::String text = "Built-in catalogue";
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

CommunityLibraryAction getCommunityLibraryAction (const ProductInstance* dawInstance)
{
    if (dawInstance == nullptr)
        return {"GET ORVEN DAW", "Open Library to find ORVEN DAW."};

    switch (dawInstance->state)
    {
        case State::downloading:
            return {"GET ORVEN DAW", "Open Library to view the current ORVEN DAW download."};
        case State::cached:
            return {"GET ORVEN DAW", "Open Library to install the ORVEN DAW copy saved in your Vault."};
        case State::installing:
            return {"GET ORVEN DAW", "Open Library to view the current ORVEN DAW installation."};
        case State::installed:
            return {"MANAGE ORVEN DAW", "Open Library to manage the installed ORVEN DAW."};
        case State::updateAvailable:
            return {"UPDATE ORVEN DAW", "Open Library to review the verified ORVEN DAW update."};
        case State::notInstalled:
            break;
    }
    return {"GET ORVEN DAW", "Open Library to download or install ORVEN DAW."};
}
} // namespace hub
