/*
 * Fills a rounded background only while hovered or pressed, darker when pressed, then has the
 * subclass draw its glyph, brighter while hovered, and rings the button while it holds keyboard
 * focus.
 */
#include "ui/HubIconButton.h"

#include "ui/HubLookAndFeel.h"

void HubIconButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    if (isHighlighted || isDown)
    {
        g.setColour (isDown ? HubLookAndFeel::bgSunken : HubLookAndFeel::bgRaised);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }

    paintIcon (g, isHighlighted ? HubLookAndFeel::textPrimary : HubLookAndFeel::textDim);

    if (hasKeyboardFocus (false))
        HubLookAndFeel::drawFocusRing (g, getLocalBounds().toFloat().expanded (1.0f));
}
