#pragma once

#include "catalogue/ProductInstance.h"
#include "hub/HubNotices.h"
#include "hub/PrimaryAction.h"
#include "hub/TransferText.h"

#include <juce_graphics/juce_graphics.h>

namespace juce
{
class TextButton;
}

/** The rules the library views share, free of any window: what a product's main button and status chip say, how
    byte counts and paths read on screen, and where the catalogue came from (the notices the hub raises are in
    hub/HubNotices.h). Pure functions, tested without a display. */
namespace hub
{
/** What a product's primary button says and does. An empty actionId means the button does nothing. */
struct PrimaryActionSpec
{
    juce::String label;
    juce::String actionId;
    juce::String tooltip;
    juce::Colour background; // TextButton::buttonColourId
    juce::Colour textColour; // TextButton::textColourOffId
    bool enabled = false;
};

/** The primary button of a product card or the detail pane for a product in its current state. A download counts
    only when online and the product has an asset for this platform with an http(s) URL. */
PrimaryActionSpec getPrimaryActionSpec (const ProductInstance& instance, bool online);

/** Puts a spec on a button: caption, fill, caption colour, enabled state and tooltip. */
void applyPrimaryActionSpec (juce::TextButton& button, const PrimaryActionSpec& spec);

/** The text of a product's status chip ("Cached", "Downloading 42%", "✓ Installed v13.0.0", ...). */
juce::String getStatusChipText (const ProductInstance& instance);

/** A byte count in multiples of 1024: "0 B", "512 B", "1.5 KB", "315.167 MB", "5.0 GB". */
juce::String formatBytes (juce::int64 bytes);

/** The separator between the pieces of a download's detail: " · " (a middle dot between spaces). */
inline const juce::String detailSeparator = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

/** Bytes done and, when known, the whole: "52.3 MB of 128.3 MB", or "52.3 MB" without a length. */
juce::String formatDownloadedBytes (juce::int64 done, juce::int64 total);

/** Where a continued download took up: "Resumed at 64.0 MB"; empty for a download from the first byte. */
juce::String formatResumedAt (juce::int64 bytes);

/** A running download's detail in pieces, each empty when there is nothing to say yet. */
struct DownloadDetailText
{
    juce::String bytes;   // "52.3 MB of 128.3 MB"
    juce::String rate;    // "24.1 MB/s · about 3 s left"
    juce::String resumed; // "Resumed at 64.0 MB"
};

DownloadDetailText getDownloadDetailText (const ProductInstance::DownloadFigures& figures);

/** Where a running download can be stopped, for the tooltip of its disabled percentage button. */
const juce::String& howToStopDownloadText();

/** The detail on one line (resumed, bytes, speed, time left), for a tooltip; empty before the first report. */
juce::String getDownloadDetailSummary (const ProductInstance::DownloadFigures& figures);

/** The path as it fits in maxCharacters characters: unchanged when it does, else "…" and its last
    maxCharacters - 1 characters, so the end of the path (the folder that matters) stays readable. */
juce::String truncatePathForDisplay (const juce::String& path, int maxCharacters);

/** The caption and accessibility description of the community page's library button. */
struct CommunityLibraryAction
{
    juce::String label;
    juce::String description;
};

/** The community page's library button for the DAW's instance, or for no instance (null) when the DAW is not
    listed. */
CommunityLibraryAction getCommunityLibraryAction (const ProductInstance* dawInstance);
} // namespace hub
