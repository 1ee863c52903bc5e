#include "ui/HubConsoleComponent.h"

namespace
{
/** How far past keptBytes the editor may grow before it starts afresh from the log's newest part. A fresh start
    lays out the whole text once (about 15 ms), so it should be rare: at 100 lines a second, every six seconds. */
constexpr size_t regrowthBytes = 64 * 1024;
} // namespace

HubConsoleComponent::HubConsoleComponent (juce::File logFileToShow)
    : follower (std::move (logFileToShow), keptBytes)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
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

    // The first look waits for a size: laid out at no width, a long text wraps at every word.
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

    if (!loaded && editor.getWidth() > 0)
    {
        loaded = true;
        refresh();
    }
}

void HubConsoleComponent::timerCallback()
{
    loaded = true;
    refresh();
}

juce::String HubConsoleComponent::olderLinesNote (const juce::File& logFile)
{
    return "Older lines are in " + logFile.getFullPathName() + "\n";
}

void HubConsoleComponent::refresh()
{
    auto update = follower.poll();
    if (!update.startOver && shownBytes + update.text.getNumBytesAsUTF8() > keptBytes + regrowthBytes)
        update = follower.startOver();

    show (update);
}

void HubConsoleComponent::show (const LogFileFollower::Update& update)
{
    if (update.startOver)
    {
        const auto text =
            (update.olderLinesLeftOut ? olderLinesNote (follower.getFile()) : juce::String()) + update.text;
        editor.setText (text, false);
        shownBytes = text.getNumBytesAsUTF8();
    }
    else if (update.text.isNotEmpty())
    {
        editor.moveCaretToEnd();
        editor.insertTextAtCaret (update.text);
        shownBytes += update.text.getNumBytesAsUTF8();
    }
    else
    {
        return;
    }

    editor.moveCaretToEnd();
}
