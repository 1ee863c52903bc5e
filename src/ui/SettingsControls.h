#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the settings page's sections style and place their controls. */
namespace settingsControls
{
constexpr int buttonGap = 8;          // between buttons side by side
constexpr int vaultButtonWidth = 110; // at most, for the Vault row's buttons and a checked copy's Delete Copy

/** What a control the machine policy sets says instead of offering a change. */
inline const juce::String setByAdministrator ("Set by your administrator");

/** A string from UTF-8 bytes in the source (dashes, bullets, arrows). */
juce::String text (const char* utf8);

/** A label in the page's style: plain or bold at that size, in that colour, centred left, without a border. */
void styleLabel (juce::Label& label, const juce::String& labelText, float size, juce::Colour colour, bool bold);

/** A text button on the raised grey with its caption in that colour. */
void styleButton (juce::TextButton& button, const juce::String& caption, juce::Colour textColour);

/** A single-line editor with the page's font and indents. */
void styleEditor (juce::TextEditor& editor);

/** Places a control `width` wide at x in the row; returns its right edge. */
int placeAt (juce::Component& c, juce::Rectangle<int> row, int x, int width);
} // namespace settingsControls
