#pragma once

#include <juce_core/juce_core.h>

/** How a running transfer's pace is said, the same in the window and on the command line. */
namespace hub
{
/** A transfer speed: "24.1 MB/s"; empty while unmeasured (negative). */
juce::String formatTransferSpeed (double bytesPerSecond);

/** The time a download still needs: "about 3 s left", "about 12 min left", "about 1 h 5 min left"; empty while unknown
    (negative). */
juce::String formatTimeLeft (double seconds);

/** "Paused at 52.3 MB of 128.3 MB": a paused download's bytes in the Vault. */
juce::String formatPausedAt (juce::int64 bytesDone, juce::int64 bytesTotal);

/** "Installed 12.0.0 · Offered 13.0.0": the versions an update goes between. */
juce::String formatUpdateVersions (const juce::String& installed, const juce::String& offered);

/** A download speed limit as Settings shows it, in MB/s (1 MB = 1024 × 1024 bytes): "2", "0.5"; empty for none. */
juce::String formatSpeedLimit (juce::int64 bytesPerSecond);

/** Reads what a user typed as a speed limit in MB/s: a plain number of 0 or more (empty or 0: none). False, leaving
    bytesPerSecond alone, for anything else. */
bool parseSpeedLimit (const juce::String& text, juce::int64& bytesPerSecond);

/** "Waiting for the server…": a download that has had no bytes for a while, in place of its time left. */
const juce::String& waitingForServerText();
} // namespace hub
