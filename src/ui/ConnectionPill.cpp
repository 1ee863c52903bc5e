/*
 * Draws a rounded badge with a coloured dot and a one-line state text, and reports the width that
 * text needs so that the owner can size the badge. paint and getIdealWidth both measure
 * getStateText in the same 12-point font, so the width handed out matches what is drawn. setOnline
 * is the only way the state changes.
 */
#include "ui/ConnectionPill.h"

#include "ui/HubLookAndFeel.h"

#include <cmath>

ConnectionPill::ConnectionPill()
{
    // Found by the pointer for its tooltip; it has no children and does nothing with a click.
    setInterceptsMouseClicks (true, false);
}

void ConnectionPill::setOnline (bool isOnline)
{
    if (online == isOnline)
        return;

    online = isOnline;
    repaint();
}

juce::String ConnectionPill::getStateText() const
{
    return online ? juce::String ("Connected")
                  : "Offline " + juce::String::charToString ((juce::juce_wchar)0x2014) + " updates unavailable";
}

juce::Font ConnectionPill::getTextFont()
{
    return juce::Font (12.0f);
}

int ConnectionPill::getIdealWidth() const
{
    // The 36 covers the text's left inset of 26 (the dot at 10, 10 wide, then a gap of 6) plus 10
    // on the right. paint gives the text w − 36, so the ideal width fits it exactly.
    return (int)std::ceil (getTextFont().getStringWidthFloat (getStateText())) + 36;
}

void ConnectionPill::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (HubLookAndFeel::bgRaised);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (0.5f, 0.5f, (float)w - 1.0f, (float)h - 1.0f, 12.0f, 1.0f);

    g.setColour (online ? HubLookAndFeel::success : HubLookAndFeel::warning);
    g.fillEllipse (10.0f, (float)h / 2.0f - 5.0f, 10.0f, 10.0f);

    g.setColour (online ? HubLookAndFeel::textPrimary : HubLookAndFeel::textDim);
    g.setFont (getTextFont());
    g.drawText (getStateText(), 26, 0, juce::jmax (0, w - 36), h, juce::Justification::centredLeft, true);
}
