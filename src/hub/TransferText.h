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

/** "Waiting for the server…": a download that has had no bytes for a while, in place of its time left. */
const juce::String& waitingForServerText();
} // namespace hub
