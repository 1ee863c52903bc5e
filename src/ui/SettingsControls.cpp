/*
 * Small helpers that give the settings page's labels, buttons and editors one look and place a
 * control within a row.
 */
#include "ui/SettingsControls.h"

#include "ui/HubLookAndFeel.h"

namespace settingsControls
{
juce::String text (const char* utf8)
{
    // Wrapping the pointer in CharPointer_UTF8 makes the bytes read as UTF-8, so non-ASCII
    // characters in literals come through.
    return juce::String (juce::CharPointer_UTF8 (utf8));
}

void styleLabel (juce::Label& label, const juce::String& labelText, float size, juce::Colour colour, bool bold)
{
    label.setText (labelText, juce::dontSendNotification);
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
    // With an empty border the text starts at the label's left edge, in line with controls placed
    // at the same x.
    label.setBorderSize ({});
}

void styleButton (juce::TextButton& button, const juce::String& caption, juce::Colour textColour)
{
    button.setButtonText (caption);
    button.setColour (juce::TextButton::buttonColourId, HubLookAndFeel::bgRaised);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
}

void styleEditor (juce::TextEditor& editor)
{
    editor.setFont (juce::Font (12.0f));
    editor.setIndents (8, 6);
}

// Only the row's y and height are used, and x is absolute. Example: placing at x 0 with width 110
// returns 110, so the next button goes at 110 + buttonGap = 118.
int placeAt (juce::Component& c, juce::Rectangle<int> row, int x, int width)
{
    c.setBounds (x, row.getY(), width, row.getHeight());
    return x + width;
}
} // namespace settingsControls
