/*
 * Paints the library gallery's one-line heading in bold 11-point text, inset 20 pixels each side,
 * and lets mouse clicks fall through to what lies beneath.
 */
#include "ui/GalleryHeader.h"

#include "ui/HubLookAndFeel.h"

GalleryHeader::GalleryHeader()
{
    setInterceptsMouseClicks (false, false);
}

juce::String GalleryHeader::getText()
{
    return juce::String::fromUTF8 (
        "EVERYTHING INCLUDED IN ORVEN DAW \xe2\x80\x94 9 Instrument Modules \xc2\xb7 8 Effects");
}

void GalleryHeader::paint (juce::Graphics& g)
{
    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // Text wider than the inset row ends in an ellipsis instead of overflowing.
    g.drawText (getText(), getLocalBounds().reduced (20, 0), juce::Justification::centredLeft, true);
}
