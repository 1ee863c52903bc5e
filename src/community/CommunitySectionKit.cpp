/*
 * Supplies the drawing and button helpers that the community sections share. A section paints its
 * card with paintSectionFrame, which returns the card surface. It then lays out text downward by
 * passing one column rectangle by reference to drawRow and drawFittedRow, each of which cuts its
 * row from the column's top, so successive calls stack. Action buttons are set up singly through
 * configureActionButton, or as a table through addActionButtons, which configures and adds them in
 * order. frameArea gives the same inset rectangle that paintSectionFrame fills, so a section's
 * layout and its painting agree on where the card is.
 */
#include "community/CommunitySectionKit.h"

#include "ui/HubLookAndFeel.h"

#include <cmath>

namespace communitySections
{
using juce::Rectangle;

juce::Colour labelOrange()
{
    return HubLookAndFeel::accentOrange.brighter (0.4f);
}

juce::Font plainFont (float height)
{
    return juce::Font (height);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

void ActionButton::paintOverChildren (juce::Graphics& g)
{
    // hasKeyboardFocus (false) is true only when the button itself holds focus, not one of its
    // children, so only the focused button gets the ring.
    if (!hasKeyboardFocus (false))
        return;

    g.setColour (HubLookAndFeel::accentCyan);
    // Inset by 1.5 so that the 2-pixel stroke, centred on the path, spans 0.5 to 2.5 from the edge
    // and stays inside the button's bounds.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 4.0f, 2.0f);
}

void configureActionButton (ActionButton& button, const juce::String& text, const juce::String& title,
                            const juce::String& description, ButtonStyle style, std::function<void()> onClick)
{
    button.setButtonText (text);
    button.setTitle (title);
    button.setDescription (description);
    // The description doubles as the tooltip, so hovering and a screen reader give the same
    // sentence.
    button.setTooltip (description);
    button.onClick = std::move (onClick);
    button.setWantsKeyboardFocus (true);
    button.setMouseClickGrabsKeyboardFocus (false); // the ring follows the keyboard, not the pointer

    // Any style other than primary gets the secondary colours: a sunken fill with cyan text.
    const bool primary = style == ButtonStyle::primary;
    button.setColour (juce::TextButton::buttonColourId,
                      primary ? HubLookAndFeel::accentCyan.darker (0.52f) : HubLookAndFeel::bgSunken);
    button.setColour (juce::TextButton::buttonOnColourId,
                      primary ? HubLookAndFeel::accentCyan.darker (0.65f) : HubLookAndFeel::bgDark);
    button.setColour (juce::TextButton::textColourOffId,
                      primary ? HubLookAndFeel::textPrimary : HubLookAndFeel::accentCyan);
}

void addActionButtons (juce::Component& section, std::initializer_list<ActionSpec> buttons)
{
    for (const auto& spec : buttons)
    {
        // The table's elements are const, so onClick is copied into the button; spec.button is a
        // reference, so the section's own member is the one configured and added.
        configureActionButton (spec.button, spec.text, spec.title, spec.description, spec.style, spec.onClick);
        section.addAndMakeVisible (spec.button);
    }
}

Rectangle<float> frameArea (Rectangle<int> bounds)
{
    // The 5-pixel margin holds the shadow, which paintSectionFrame draws offset 3 right and 4
    // down.
    return bounds.toFloat().reduced (5.0f);
}

namespace
{
/** The whole pixels inside a rounded rectangle: its middle, less the squares of its corners. */
Rectangle<int> wholePixelsWithin (Rectangle<float> r)
{
    // Rounds inward on every side, ceil for left and top and floor for right and bottom, so only
    // pixels wholly inside r remain; for example, x from 5.0 to 105.5 gives 5 to 105.
    return Rectangle<int>::leftTopRightBottom ((int)std::ceil (r.getX()), (int)std::ceil (r.getY()),
                                               (int)std::floor (r.getRight()), (int)std::floor (r.getBottom()));
}
} // namespace

Rectangle<float> paintSectionFrame (juce::Graphics& g, Rectangle<int> bounds, float radius)
{
    const auto r = frameArea (bounds);
    {
        // The frame's opaque fill below covers its inner pixels whole, so its shadow and rim are drawn only where
        // they can show: the same pixels for a fraction of the blending.
        juce::Graphics::ScopedSaveState edgesOnly (g);
        // The two excluded rectangles form a cross; for bounds 0,0,210,110 and radius 12, r is
        // 5,5,200,100, and the cross is x 17..193 over the full height plus y 17..93 over the full
        // width, leaving the four corner squares and everything outside r.
        g.excludeClipRegion (wholePixelsWithin (r.reduced (radius, 0.0f)));
        g.excludeClipRegion (wholePixelsWithin (r.reduced (0.0f, radius)));
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.fillRoundedRectangle (r.translated (3.0f, 4.0f), radius);
        g.setColour (juce::Colours::white.withAlpha (0.04f));
        // A faint white copy shifted up and left shows only as a thin highlight past the card's
        // top and left edges, because the fill below covers the rest.
        g.fillRoundedRectangle (r.translated (-1.5f, -1.5f), radius);
    }
    // Filled after the saved state is restored, so the fill uses the full clip and covers the
    // shadow and highlight wherever they overlap the card.
    g.setColour (HubLookAndFeel::bgRaised);
    g.fillRoundedRectangle (r, radius);
    g.setColour (HubLookAndFeel::border.brighter (0.1f));
    // Half a pixel in, so that the 1-pixel outline lies on the whole pixels just inside the fill's
    // integer edge.
    g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
    return r;
}

void drawRow (juce::Graphics& g, Rectangle<int>& column, int n, const juce::String& text, const juce::Font& font,
              juce::Colour colour)
{
    // Cutting the row from the caller's column is what stacks successive rows; the final true lets
    // drawText end text that is too wide with an ellipsis.
    const auto row = column.removeFromTop (n);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, row, juce::Justification::centredLeft, true);
}

void drawFittedRow (juce::Graphics& g, Rectangle<int>& column, int n, const juce::String& text, const juce::Font& font,
                    juce::Colour colour, juce::Justification justification, int maxLines, float minimumScale)
{
    const auto row = column.removeFromTop (n);
    g.setColour (colour);
    g.setFont (font);
    // drawFittedText may wrap the text to maxLines lines inside the row and squash it horizontally
    // down to minimumScale before cutting it.
    g.drawFittedText (text, row, justification, maxLines, minimumScale);
}

juce::Path roundedShape (Rectangle<float> r, float radius)
{
    juce::Path p;
    // Used as a clip path, so that content drawn inside it follows the card's rounded corners.
    p.addRoundedRectangle (r, radius);
    return p;
}
} // namespace communitySections
