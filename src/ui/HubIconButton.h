#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small self-painted button showing one glyph (a card's "More" dots, the detail pane's close sign): a quiet
    rounded background while hovered or pressed, and the glyph brighter while hovered. Subclasses draw the glyph. */
class HubIconButton : public juce::Button
{
public:
    using juce::Button::Button;

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) final;

protected:
    /** Draws the glyph over the whole button in the given colour. */
    virtual void paintIcon (juce::Graphics&, juce::Colour colour) = 0;
};
