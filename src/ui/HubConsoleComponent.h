#pragma once

#include "app/HubPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The live view of hub.log inside the F12 console window. Re-reads the file four times a second and touches the
    editor only when it changed. */
class HubConsoleComponent : public juce::Component, private juce::Timer
{
public:
    explicit HubConsoleComponent (juce::File logFileToShow = HubPaths::getLogFile());

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void refresh();

    const juce::File logFile;
    juce::Label header;
    juce::TextEditor editor;
    juce::String lastText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubConsoleComponent)
};
