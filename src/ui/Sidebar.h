#pragma once

#include "ui/ArtworkLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The left navigation column: the product-family logo and one tab per page. It reports a tab the user chooses
    through onTabSelected and shows which tab is current; the owner shows the page. */
class Sidebar : public juce::Component
{
public:
    enum class Tab
    {
        community,
        library,
        settings,
        about
    };

    static constexpr int numTabs = 4;
    static constexpr int logoAreaHeight = 84;
    static constexpr int tabHeight = 34;

    /** One tab: its name drawn upper-case, a cyan bar under the current one, and for the library a DAW badge. */
    class TabButton : public juce::Button
    {
    public:
        TabButton (Tab tab, const juce::String& name, const juce::String& title, const juce::String& description);

        Tab getTab() const noexcept { return tab; }

        /** Drawn as the current tab; repaints only when the flag changes. */
        void setSelected (bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }
        bool showsBadge() const noexcept { return showsDawBadge; }

        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
        void focusGained (FocusChangeType cause) override;

    private:
        Tab tab;
        bool selected = false;
        bool showsDawBadge = false;
    };

    /** With a loader the logo arrives from it (painted without until then); without one it is decoded at once. */
    explicit Sidebar (ArtworkLoader* artwork = nullptr);
    ~Sidebar() override;

    /** Moves the selection by program; never calls onTabSelected. */
    void setCurrentTab (Tab tab);
    Tab getCurrentTab() const noexcept { return currentTab; }

    /** A click on a tab: nothing for the current one, else select it and tell the owner. */
    void handleTabClick (Tab tab);

    /** Brings every button's selected flag in line with the current tab. */
    void refreshTabStates();

    TabButton& getTabButton (Tab tab) noexcept { return *tabButtons[(size_t)tab]; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where the logo is drawn, fitted and never enlarged. */
    juce::Rectangle<int> getLogoArea() const;

    std::function<void (Tab)> onTabSelected;

    /** A mouse press anywhere in the sidebar hides the keyboard ring of a focused tab, so that the current page has
        one highlight; moving the focus by keyboard shows it again. */
    bool isFocusRingHidden() const noexcept { return focusRingHidden; }
    void mouseDown (const juce::MouseEvent&) override;
    /** The keyboard moved the focus to a tab: its ring shows again. */
    void showFocusRing();

private:
    ArtworkLoader* artwork = nullptr; // outlives the sidebar
    Artwork logo;
    Tab currentTab = Tab::community;
    bool focusRingHidden = false;
    std::array<std::unique_ptr<TabButton>, numTabs> tabButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sidebar)
};
