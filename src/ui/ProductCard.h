#pragma once

#include "catalogue/ProductInstance.h"
#include "ui/ArtworkLoader.h"
#include "ui/HubIconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** One tile of the library grid: artwork, name, vendor, offered version, a status chip, the primary action button
    and a three-dot overflow menu. A card never acts by itself: every choice leaves it as an action id through
    onAction, and a click on its surface through onSelected. */
class ProductCard : public juce::Component
{
public:
    /** The three-dot "More" button over the artwork's top-right corner. */
    class OverflowButton : public HubIconButton
    {
    public:
        OverflowButton();

    protected:
        void paintIcon (juce::Graphics&, juce::Colour colour) override;
    };

    /** Overflow menu item ids. */
    enum MenuItem
    {
        showInFileBrowserItem = 1,
        uninstallItem = 2,
        deleteFromVaultItem = 3,
        cancelDownloadItem = 4,
        downloadInstallerItem = 5,
        verifyInstallationItem = 6,
        pauseDownloadItem = 20
    };

    /** With a loader the logo arrives from it (painted without until then); without one it is decoded at once. */
    explicit ProductCard (const ProductInstance& instance, ArtworkLoader* artwork = nullptr);
    ~ProductCard() override;

    /** Replaces the card's copy of the product's state. */
    void setProductInstance (const ProductInstance& newInstance);
    const ProductInstance& getProductInstance() const noexcept { return instance; }

    /** Stores the online flag; a repeated value changes and repaints nothing. */
    void setOnlineState (bool isOnline);
    bool isOnline() const noexcept { return online; }

    /** Applies hub::getPrimaryActionSpec to the primary button. */
    void refreshPrimaryButton();

    /** Shows the overflow menu under the overflow button; its choice arrives later through onAction. */
    void showOverflowMenu();

    /** The overflow menu for the card's current state. */
    juce::PopupMenu createOverflowMenu() const;
    /** Verify Installation and Uninstall…, enabled while the product is installed and not being installed. */
    void addInstalledItems (juce::PopupMenu& menu) const;

    /** Turns a closed overflow menu's result into an action id (0, a dismissed menu, sends nothing). */
    void handleOverflowMenuResult (int result);

    juce::TextButton& getPrimaryButton() noexcept { return *primaryButton; }
    OverflowButton& getOverflowButton() noexcept { return *overflowButton; }

    /** Where the card's parts go: the artwork well on top, the text rows under it, the status chip's row (the chip
        is as wide as its text, up to the row's width), the primary button at the bottom and the overflow button
        over the artwork's top-right corner. */
    struct Layout
    {
        juce::Rectangle<int> artworkWell, logo, name, vendor, version, chipRow, primaryButton, overflowButton;
    };

    /** The layout of a card of that size. */
    static Layout computeLayout (int width, int height);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    std::function<void (const juce::String& actionId)> onAction;
    std::function<void()> onSelected;

    /** Called when the keyboard focus arrives on the card or one of its buttons (so its owner can scroll to it). */
    std::function<void()> onKeyboardFocus;

private:
    void sendAction (const juce::String& actionId);
    void paintStatusChip (juce::Graphics&, juce::Rectangle<int> chipRow) const;

    ProductInstance instance;
    bool online = false;
    ArtworkLoader* artwork = nullptr; // outlives the card
    Artwork logo;
    std::unique_ptr<juce::TextButton> primaryButton;
    std::unique_ptr<OverflowButton> overflowButton;
    juce::String currentActionId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductCard)
};
