#pragma once

#include "app/LogFileFollower.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The live view of hub.log inside the F12 console window.

    It follows the file four times a second and appends only what was written since the last look: replacing the
    whole text, on the message thread, would stall the window for as long as the editor takes to lay out a full log.
    The editor keeps the newest part of the log (about 256 KiB), with a first line saying that older lines are in
    the file. A log that shrank or was replaced is shown afresh; a deleted one leaves its last text on screen.
*/
class HubConsoleComponent : public juce::Component, private juce::Timer
{
public:
    /** How much of the log's end the editor holds after a fresh start. */
    static constexpr int keptBytes = 256 * 1024;

    explicit HubConsoleComponent (juce::File logFileToShow);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The first line shown when older lines of the log are left out. */
    static juce::String olderLinesNote (const juce::File& logFile);

    /** Looks at the log now, as the timer does. */
    void refresh();

private:
    void timerCallback() override;
    void show (const LogFileFollower::Update& update);

    LogFileFollower follower;
    juce::Label header;
    juce::TextEditor editor;
    size_t shownBytes = 0;
    bool loaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubConsoleComponent)
};
