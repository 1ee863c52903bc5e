/*
 * A card for one community resource: a category, an optional tag, a title, a description and a
 * single button. The strings are copied at construction and painted on every paint. getLayout
 * places the button along the bottom edge and the text column inside the frame. resized() and
 * paint() both call it, so they agree.
 */
#include "community/CommunityResource.h"

#include "ui/HubLookAndFeel.h"

using namespace communitySections;
using juce::Rectangle;

CommunityExperience::Resource::Resource (const juce::String& cardCategory, const juce::String& cardTitle,
                                         const juce::String& cardDescription, const juce::String& cardTag,
                                         const juce::String& buttonText, const juce::String& buttonDescription,
                                         std::function<void()> onClick)
    : category (cardCategory)
    , title (cardTitle)
    , description (cardDescription)
    , tag (cardTag)
{
    setTitle (title);
    setDescription (description);
    configureActionButton (button, buttonText, title, buttonDescription, ButtonStyle::secondary, std::move (onClick));
    addAndMakeVisible (button);
}

CommunityExperience::Resource::Layout CommunityExperience::Resource::getLayout (Rectangle<int> bounds)
{
    const int w = bounds.getWidth();
    Layout layout;
    // Full width in a narrow card, else the button's own width.
    layout.button = Rectangle<int> (18, bounds.getHeight() - 52, w < 241 ? w - 36 : 205, 38);

    const auto r = frameArea (bounds).toNearestInt();
    layout.textColumn = r.withTrimmedLeft (18).withTrimmedRight (18).withTrimmedTop (13).withTrimmedBottom (13);
    // The tag appears only when the column is wider than 250. It is 120 wide and ends 24 from the
    // card's right edge, so the right-justified text keeps clear of the border.
    if (layout.textColumn.getWidth() > 250)
        layout.tag = Rectangle<int> (w - 144, 17, 120, 16);
    return layout;
}

void CommunityExperience::Resource::resized()
{
    button.setBounds (getLayout (getLocalBounds()).button);
}

void CommunityExperience::Resource::paint (juce::Graphics& g)
{
    const auto layout = getLayout (getLocalBounds());
    paintSectionFrame (g, getLocalBounds(), 10.0f);
    auto column = layout.textColumn;

    drawRow (g, column, 16, category.toUpperCase(), boldFont (9.5f), labelOrange());

    if (!layout.tag.isEmpty())
    {
        g.setColour (HubLookAndFeel::textPrimary.withAlpha (0.68f));
        g.setFont (boldFont (9.0f));
        // Drawn in its own rectangle, so it takes no height from the column; it shares the line of
        // the category.
        g.drawText (tag.toUpperCase(), layout.tag, juce::Justification::centredRight, true);
    }

    column.removeFromTop (3);
    drawFittedRow (g, column, 36, title, boldFont (15.0f), HubLookAndFeel::textPrimary,
                   juce::Justification::centredLeft, 2, 0.88f);
    column.removeFromTop (3);
    drawFittedRow (g, column, 45, description, plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.76f),
                   juce::Justification::topLeft, 3, 0.84f);
}
