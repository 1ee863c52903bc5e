/*
 * Builds the navigation column from tabTexts. Each entry becomes a TabButton whose click goes
 * through handleTabClick, which stores currentTab, brings every button's selected flag in line and
 * then calls onTabSelected. The sidebar also hears its children's mouse presses, so a press
 * anywhere hides the focus ring, while a tab gaining focus by other means shows it again through
 * showFocusRing. Each button reads that flag from its Sidebar parent when it paints.
 */
#include "ui/Sidebar.h"

#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

#include <utility>

namespace
{
struct TabText
{
    Sidebar::Tab tab;
    const char* name;
    const char* title;
    const char* description;
};

// Each Tab needs exactly one entry here. Buttons are stored at their Tab's index, and the loops in
// refreshTabStates, resized and mouseDown dereference every slot.
const TabText tabTexts[] = {
    {Sidebar::Tab::community, "Community", "ORVEN Community",
     "Open creator spotlights, private profiles, local drafts, and resources."},
    {Sidebar::Tab::library, "Library", "ORVEN DAW Library",
     "Open ORVEN DAW downloads, installation, updates, and included products."},
    {Sidebar::Tab::settings, "Settings", "ORVEN Hub Settings", "Open Hub, Vault, and private AI-key settings."},
    {Sidebar::Tab::about, "About", "About ORVEN Hub", "Open ORVEN ownership, version, and contact information."},
};
} // namespace

//==============================================================================
Sidebar::TabButton::TabButton (Tab tabToShow, const juce::String& name, const juce::String& title,
                               const juce::String& description)
    : juce::Button (name)
    , tab (tabToShow)
    , showsDawBadge (tabToShow == Tab::library)
{
    // Selection comes from setSelected, driven by the sidebar, so a click must not flip the
    // Button's own toggle state.
    setClickingTogglesState (false);
    setWantsKeyboardFocus (true);
    // The ring is for keyboard users following focus; a click selects the tab and leaves focus where it was.
    setMouseClickGrabsKeyboardFocus (false);
    setTitle (title);
    setDescription (description);
    setTooltip (description);
}

void Sidebar::TabButton::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    repaint();
}

void Sidebar::TabButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto w = getWidth();
    const auto h = getHeight();

    // A press is shaded over a hover. With neither, the opaque sidebar's background shows through.
    if (isDown)
        g.fillAll (HubLookAndFeel::bgSunken.darker (0.15f));
    else if (isHighlighted)
        g.fillAll (HubLookAndFeel::bgPanel);

    juce::Rectangle<int> textArea (8, 6, juce::jmax (0, w - 16), juce::jmax (0, h - 12));

    if (showsDawBadge)
    {
        g.setColour (HubLookAndFeel::accentOrange.brighter (0.4f));
        // A 2 by 14 px stripe, vertically centred at the left edge; on a 34-high tab it spans y 10
        // to 24.
        g.fillRoundedRectangle (2.0f, (float)(h / 2 - 7), 2.0f, 14.0f, 1.0f);

        const auto badgeWidth = juce::jmin (textArea.getWidth(), 35);
        const juce::Rectangle<int> badge (textArea.getRight() - badgeWidth, 8, badgeWidth, juce::jmax (0, h - 16));
        g.setColour (HubLookAndFeel::accentOrange.darker (0.42f));
        g.fillRoundedRectangle (badge.toFloat(), 4.0f);
        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (8.5f, juce::Font::bold));
        g.drawText ("DAW", badge, juce::Justification::centred, false);

        // The name keeps clear of the badge and a 5 px gap, so on a 100-wide tab it gets 84 - 35 -
        // 5 = 44 px.
        textArea.removeFromRight (badgeWidth);
        textArea.removeFromRight (5);
    }

    // The library tab keeps full brightness even when it is not current; every other unselected
    // tab is dimmed to 70 %.
    g.setColour (selected || showsDawBadge ? HubLookAndFeel::textPrimary
                                           : HubLookAndFeel::textPrimary.withAlpha (0.7f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (getName().toUpperCase(), textArea, juce::Justification::centredLeft, true);

    if (selected)
    {
        g.setColour (HubLookAndFeel::accentCyan);
        g.fillRect (8, h - 3, w - 16, 3);
    }

    // Without a Sidebar parent, the ring shows whenever the button has focus.
    const auto* sidebar = findParentComponentOfClass<Sidebar>();
    if (hasKeyboardFocus (false) && (sidebar == nullptr || !sidebar->isFocusRingHidden()))
        HubLookAndFeel::drawFocusRing (g, getLocalBounds().toFloat());
}

void Sidebar::TabButton::focusGained (FocusChangeType cause)
{
    juce::Button::focusGained (cause);
    // Focus from a mouse click leaves the ring as it is; focus from the keyboard or from code
    // shows it again.
    if (cause != focusChangedByMouseClick)
        if (auto* sidebar = findParentComponentOfClass<Sidebar>())
            sidebar->showFocusRing();
}

//==============================================================================
Sidebar::Sidebar (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
    ArtworkLoader::request (artwork, ArtworkLoader::familyLogo(), *this, ArtworkLoader::keepIn (logo, *this));

    for (const auto& text : tabTexts)
    {
        auto button = std::make_unique<TabButton> (text.tab, text.name, text.title, text.description);
        const auto tab = text.tab;
        button->onClick = [this, tab] { handleTabClick (tab); };
        addAndMakeVisible (*button);
        // Buttons are stored by enum index, not table order, and resized stacks them in this
        // array's order.
        tabButtons[(size_t)tab] = std::move (button);
    }

    refreshTabStates();
    // Passing true makes presses on the child buttons reach mouseDown as well. The destructor
    // removes this listener again.
    addMouseListener (this, true); // a press on a tab reaches mouseDown too
}

Sidebar::~Sidebar()
{
    removeMouseListener (this);
}

void Sidebar::mouseDown (const juce::MouseEvent&)
{
    // std::exchange sets the flag and returns the old value, so the buttons repaint only when the
    // ring goes from shown to hidden.
    if (std::exchange (focusRingHidden, true))
        return;
    for (auto& button : tabButtons)
        button->repaint();
}

void Sidebar::showFocusRing()
{
    if (!std::exchange (focusRingHidden, false))
        return;
    for (auto& button : tabButtons)
        button->repaint();
}

void Sidebar::setCurrentTab (Tab tab)
{
    currentTab = tab;
    refreshTabStates();
    repaint();
}

void Sidebar::handleTabClick (Tab tab)
{
    // Clicking the current tab again is ignored, so onTabSelected fires only on a real change.
    // setCurrentTab itself makes no such check.
    if (tab == currentTab)
        return;

    setCurrentTab (tab);
    if (onTabSelected)
        onTabSelected (tab);
}

void Sidebar::refreshTabStates()
{
    for (auto& button : tabButtons)
        button->setSelected (button->getTab() == currentTab);
}

void Sidebar::resized()
{
    auto area = getLocalBounds();
    // Tabs stack directly below the logo strip; with 84 and 34, the third tab spans y 152 to 186.
    area.removeFromTop (logoAreaHeight);
    for (auto& button : tabButtons)
        button->setBounds (area.removeFromTop (tabHeight));

    ArtworkLoader::showIn (artwork, ArtworkLoader::familyLogo(), getLogoArea(), ArtworkLoader::Fit::within);
}

juce::Rectangle<int> Sidebar::getLogoArea() const
{
    // Leaves 12 px margins on the left, top and right, with a fixed 60 px height inside the 84 px
    // logo strip.
    return {12, 12, juce::jmax (0, getWidth() - 24), 60};
}

void Sidebar::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgSunken);
    g.setColour (HubLookAndFeel::border);
    g.fillRect (getWidth() - 1, 0, 1, getHeight());

    logo.drawWithin (g, getLogoArea(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
