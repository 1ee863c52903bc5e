/*
 * Turns a product's state and download figures into the captions, colours and tooltips the library
 * views show. getPrimaryActionSpec takes the action getPrimaryAction chooses and colours it by its
 * kind. It then extends the tooltip with the line getDownloadDetailSummary joins from the pieces
 * getDownloadDetailText formats. The status chip, byte counts, path truncation and the community
 * page's library button are separate lookups that read only their arguments.
 * applyPrimaryActionSpec is the one function that touches a component.
 */
#include "ui/HubDisplayRules.h"

#include "platform/ByteSizeText.h"
#include "ui/HubLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hub
{
namespace
{
using State = ProductInstance::State;

// A single character, so truncatePathForDisplay counts it as one of its maxCharacters.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar)0x2026);

// Rounds to the nearest whole percent: 0.423 gives 42.3, shown as "42%".
juce::String percentText (double fraction)
{
    return juce::String (juce::roundToInt (fraction * 100.0)) + "%";
}

} // namespace

// Built once, on the first call, and held for the rest of the program, so callers may keep the
// returned reference.
const juce::String& howToStopDownloadText()
{
    static const juce::String text (
        "To stop it, choose Cancel Download in the card's " +
        juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0x00b7), 3) +
        " menu or CANCEL in its details.");
    return text;
}

PrimaryActionSpec getPrimaryActionSpec (const ProductInstance& instance, bool online)
{
    const auto action = getPrimaryAction (instance, online);
    // Label, action id, tooltip and enabled state pass through from getPrimaryAction unchanged;
    // only the colours are chosen here, by the action's kind.
    PrimaryActionSpec spec{action.label, action.actionId, action.tooltip, {}, {}, action.enabled};

    switch (action.kind)
    {
        case PrimaryActionKind::busy:
            spec.background = HubLookAndFeel::bgRaised;
            spec.textColour = HubLookAndFeel::textDim;
            break;
        case PrimaryActionKind::open:
            spec.background = HubLookAndFeel::accentCyan;
            spec.textColour = HubLookAndFeel::bgDark;
            break;
        case PrimaryActionKind::fetch:
        case PrimaryActionKind::install:
            spec.background = HubLookAndFeel::accentOrange;
            // A disabled fetch or install keeps the orange fill but dims its caption.
            spec.textColour = action.enabled ? HubLookAndFeel::textPrimary : HubLookAndFeel::textDim;
            break;
    }

    // The disabled button keeps its tooltip: the place to read how far the download has got, and how to stop it.
    if (instance.state == State::downloading)
    {
        // A non-empty summary replaces the action's tooltip; while the figures give nothing, the
        // action's own tooltip stays and only the stop hint follows. The tooltip then reads
        // progress, stop hint, failure reason, in that order.
        const auto detail = getDownloadDetailSummary (instance.downloadFigures);
        if (detail.isNotEmpty())
            spec.tooltip = "Download in progress: " + detail;
        spec.tooltip << "\n" << howToStopDownloadText();
    }

    // A fetch button after a failed download keeps the reason where the user looks next: its tooltip.
    if (action.kind == PrimaryActionKind::fetch && instance.lastDownloadFailure.isNotEmpty())
        spec.tooltip << "\nThe last download failed: " << instance.lastDownloadFailure;
    return spec;
}

void applyPrimaryActionSpec (juce::TextButton& button, const PrimaryActionSpec& spec)
{
    button.setButtonText (spec.label);
    button.setColour (juce::TextButton::buttonColourId, spec.background);
    // setColour on the button overrides the look and feel's defaults for this button only.
    button.setColour (juce::TextButton::textColourOffId, spec.textColour);
    button.setEnabled (spec.enabled);
    button.setTooltip (spec.tooltip);
}

juce::String getStatusChipText (const ProductInstance& instance)
{
    // Checked before the state, so a paused download shows where it paused whatever its state.
    if (instance.isDownloadPaused())
        return formatPausedAt (instance.pausedBytes, instance.pausedTotal);

    switch (instance.state)
    {
        case State::downloading:
            // A download the server has not answered yet shows the waiting text in place of a
            // percentage.
            if (instance.downloadFigures.waitingForServer)
                return waitingForServerText();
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
        // notInstalled breaks out to the final return, which also answers any state the switch
        // does not list.
        case State::notInstalled:
            break;
    }
    return "Not Installed";
}

// Each unit is 1024 of the one below, and zero and negative counts both read "0 B". Example: 1536
// bytes is under a MiB, and 1536 / 1024 = 1.5 gives "1.5 KB".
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
    // Only gigabytes use one fixed decimal place: 5368709120 / 1073741824 = 5 gives "5.0 GB".
    return juce::String ((double)bytes / (double)gib, 1) + " GB";
}

juce::String formatDownloadedBytes (juce::int64 done, juce::int64 total)
{
    const auto doneText = byteSizeText::format (done);
    // A total below 1 counts as unknown, so only the bytes done are shown. Uses
    // byteSizeText::format, not formatBytes above.
    return total >= 1 ? doneText + " of " + byteSizeText::format (total) : doneText;
}

juce::String formatResumedAt (juce::int64 bytes)
{
    // Zero or a negative offset gives an empty string, which the summary then drops.
    return bytes > 0 ? "Resumed at " + byteSizeText::format (bytes) : juce::String();
}

DownloadDetailText getDownloadDetailText (const ProductInstance::DownloadFigures& figures)
{
    DownloadDetailText text;
    // Nothing reported yet: no "0 B" to show, unless the server has been silent from the start.
    const auto nothingYet = figures.bytesDone < 1 && figures.bytesTotal < 1;
    if (nothingYet && !figures.waitingForServer)
        return text;

    // With only the wait known, bytes stays empty and rate carries the waiting text.
    if (!nothingYet)
        text.bytes = formatDownloadedBytes (figures.bytesDone, figures.bytesTotal);
    juce::StringArray rate;
    rate.add (formatTransferSpeed (figures.bytesPerSecond));
    // While waiting, the waiting text stands where the time left would.
    rate.add (figures.waitingForServer ? waitingForServerText() : formatTimeLeft (figures.secondsLeft));
    // Dropping empty pieces before the join keeps a lone separator out of rate.
    rate.removeEmptyStrings();
    text.rate = rate.joinIntoString (detailSeparator);
    text.resumed = formatResumedAt (figures.resumedAt);
    return text;
}

// Joins the non-empty pieces in the order resumed, bytes, rate. When every piece is empty the
// result is empty, which getPrimaryActionSpec tests for.
juce::String getDownloadDetailSummary (const ProductInstance::DownloadFigures& figures)
{
    const auto text = getDownloadDetailText (figures);
    juce::StringArray pieces{text.resumed, text.bytes, text.rate};
    pieces.removeEmptyStrings();
    return pieces.joinIntoString (detailSeparator);
}

// Example: "/a/b/music" (10 characters) with maxCharacters 5 becomes the ellipsis plus "usic",
// five characters in all. A zero or negative limit on a longer path gives an empty string.
juce::String truncatePathForDisplay (const juce::String& path, int maxCharacters)
{
    if (path.length() <= maxCharacters)
        return path;
    if (maxCharacters <= 0)
        return {};
    return ellipsis + path.getLastCharacters (maxCharacters - 1);
}

// Only installed and updateAvailable change the caption; every other state, and a null instance,
// keep the get caption and vary only the description.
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
