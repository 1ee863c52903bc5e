#include "ui/HubConsoleComponent.h"

HubConsoleComponent::HubConsoleComponent (juce::File logFileToShow)
    : logFile (std::move (logFileToShow))
{
    header.setText (juce::String (juce::CharPointer_UTF8 ("ORVEN HUB CONSOLE  \xc2\xb7  F12 TO CLOSE")),
                    juce::dontSendNotification);
    header.setColour (juce::Label::textColourId, juce::Colours::white);
    header.setFont (juce::Font (16.0f, juce::Font::bold));
    addAndMakeVisible (header);

    editor.setMultiLine (true, true);
    editor.setReadOnly (true);
    editor.setScrollbarsShown (true);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff090b0f));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffd9f7ff));
    editor.setFont (juce::Font (13.0f));
    addAndMakeVisible (editor);

    refresh();
    startTimerHz (4);
}

void HubConsoleComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff11141a));
}

void HubConsoleComponent::resized()
{
    auto area = getLocalBounds();
    area = area.withSizeKeepingCentre (juce::jmax (0, area.getWidth() - 24), juce::jmax (0, area.getHeight() - 24));
    header.setBounds (area.removeFromTop (juce::jmin (28, area.getHeight())));
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    editor.setBounds (area);
}

void HubConsoleComponent::timerCallback()
{
    refresh();
}

void HubConsoleComponent::refresh()
{
    if (!logFile.existsAsFile())
        return;

    auto text = logFile.loadFileAsString();
    if (text == lastText)
        return;

    lastText = std::move (text);
    editor.setText (lastText, false);
    editor.moveCaretToEnd();
}
