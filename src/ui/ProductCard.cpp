/*
 * Draws one product as a card: an artwork well with the family logo, the name, vendor and version
 * or update size, a status chip, a primary button along the bottom and an overflow button at the
 * top right. The primary action and the menu entries are both derived from the instance and the
 * online flag. Choosing one sends an action id through onAction, while a click on the card, or
 * Return or Space when it has focus, calls onSelected. computeLayout is shared by resized and
 * paint, so the buttons and the drawing agree. setProductInstance and setOnlineState update the
 * state, recompute the button and repaint.
 */
#include "ui/ProductCard.h"

#include "hub/UpdateSize.h"
#include "platform/PlatformWords.h"
#include "ui/HubDisplayRules.h"
#include "ui/HubLookAndFeel.h"
#include "ui/ReasonedMenuItem.h"
#include "ui/RowCursor.h"

#include <BinaryData.h>

namespace
{
using State = ProductInstance::State;

// The well is a fixed 160 px tall, and the text rows start 12 px below it, at y 172.
constexpr int artworkHeight = 160;
constexpr int logoInset = 16;   // the logo in the artwork well, fitted and never enlarged
constexpr int textInset = 12;   // the text rows, left and right
constexpr int buttonInset = 10; // the primary button, from the card's edges
constexpr int buttonHeight = 36;
// The overflow button is a square this wide, placed 4 px in from the top and right edges.
constexpr int overflowSide = 24;
constexpr float cornerRadius = 4.0f;
constexpr int chipHeight = 20;

struct ChipColours
{
    juce::Colour fill, outline, text; // a transparent fill or outline is not drawn
};

// Work in progress and an available update share the warning fill, installed uses the success
// fill, and cached gets an outline only. notInstalled falls through to a cyan outline and cyan
// text with no fill.
ChipColours chipColoursFor (State state)
{
    switch (state)
    {
        case State::downloading:
        case State::installing:
        case State::updateAvailable:
            return {HubLookAndFeel::warning, {}, HubLookAndFeel::bgDark};
        case State::installed:
            return {HubLookAndFeel::success, {}, HubLookAndFeel::bgDark};
        case State::cached:
            return {{}, HubLookAndFeel::border, HubLookAndFeel::textDim};
        case State::notInstalled:
            break;
    }
    // This is reached for notInstalled and for any state the switch does not name.
    return {{}, HubLookAndFeel::accentCyan, HubLookAndFeel::accentCyan};
}
} // namespace

//==============================================================================
ProductCard::OverflowButton::OverflowButton()
    : HubIconButton ("More")
{
    setTooltip ("More options");
}

// Draws three 3 px dots, 5 px apart, centred on the button.
void ProductCard::OverflowButton::paintIcon (juce::Graphics& g, juce::Colour colour)
{
    g.setColour (colour);
    const auto centre = getLocalBounds().toFloat().getCentre();
    for (const auto dx : {-5.0f, 0.0f, 5.0f})
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre ({centre.x + dx, centre.y}));
}

//==============================================================================
ProductCard::ProductCard (const ProductInstance& initial, ArtworkLoader* artworkToUse)
    : instance (initial)
    , artwork (artworkToUse)
{
    ArtworkLoader::request (artwork, ArtworkLoader::familyLogo(), *this, ArtworkLoader::keepIn (logo, *this));

    primaryButton = std::make_unique<juce::TextButton>();
    overflowButton = std::make_unique<OverflowButton>();
    addAndMakeVisible (*primaryButton);
    addAndMakeVisible (*overflowButton);

    // When the current spec gave no action id, the click does nothing.
    primaryButton->onClick = [this]
    {
        if (currentActionId.isNotEmpty())
            sendAction (currentActionId);
    };
    overflowButton->onClick = [this] { showOverflowMenu(); };

    // Keyboard: the card itself (Return or Space opens its details), then its button, then its menu.
    setWantsKeyboardFocus (true);
    // A click on the card selects it without taking focus, so the focus ring shows only during
    // keyboard navigation.
    setMouseClickGrabsKeyboardFocus (false);
    primaryButton->setExplicitFocusOrder (1);
    overflowButton->setExplicitFocusOrder (2);
    // The ring follows the keyboard, not the pointer.
    primaryButton->setMouseClickGrabsKeyboardFocus (false);
    overflowButton->setMouseClickGrabsKeyboardFocus (false);
    // The title is the card's accessible name and is reset whenever the instance changes.
    setTitle (instance.product.name);

    setRepaintsOnMouseActivity (true);
    // This runs last, once both buttons exist, because it writes into primaryButton.
    refreshPrimaryButton();
}

ProductCard::~ProductCard() = default;

void ProductCard::setProductInstance (const ProductInstance& newInstance)
{
    instance = newInstance;
    setTitle (instance.product.name);
    refreshPrimaryButton();
    repaint();
}

void ProductCard::setOnlineState (bool isOnline)
{
    // An unchanged flag skips the button update and the repaint.
    if (online == isOnline)
        return;

    online = isOnline;
    refreshPrimaryButton();
    repaint();
}

void ProductCard::refreshPrimaryButton()
{
    // The spec's action id is stored, so a click sends the action the button currently shows.
    const auto spec = hub::getPrimaryActionSpec (instance, online);
    currentActionId = spec.actionId;
    hub::applyPrimaryActionSpec (*primaryButton, spec);
}

juce::PopupMenu ProductCard::createOverflowMenu() const
{
    const auto downloading = instance.state == State::downloading;

    juce::PopupMenu menu;
    menu.addItem (showInFileBrowserItem, platformWords::showInFileBrowser());
    addInstalledItems (menu);
    if (downloading)
        menu.addItem (pauseDownloadItem, "Pause Download");
    // A paused download's bytes wait in the Vault: cancelling it deletes them. Last before the separator.
    if (downloading || instance.isDownloadPaused())
        menu.addItem (cancelDownloadItem, "Cancel Download");
    // Installed without its installer in the Vault: fetching it is what makes REINSTALL possible offline.
    if (hub::canDownloadInstaller (instance, online))
        menu.addItem (downloadInstallerItem, "Download installer");
    menu.addSeparator();

    // While the product installs, its installer is in use: the entry says so instead of just greying out.
    const auto refusal = hub::getDeleteFromVaultRefusal (instance);
    // The entry is enabled only with no download running, no refusal, and an installer file on
    // disk at the moment the menu is built.
    const bool canDelete = !downloading && refusal.isEmpty() && instance.vaultedInstallerPath.existsAsFile();
    // With a refusal, the entry is disabled and carries the reason. Otherwise it is plainly
    // enabled or disabled by canDelete.
    if (refusal.isNotEmpty())
        menu.addItem (ReasonedMenuItem::makeItem (deleteFromVaultItem, "Delete from Vault", false, refusal));
    else
        menu.addItem (deleteFromVaultItem, "Delete from Vault", canDelete);
    return menu;
}

void ProductCard::addInstalledItems (juce::PopupMenu& menu) const
{
    // Checked and removed only when installed; while it installs or is repaired the entry says why it waits.
    const bool installing = instance.state == State::installing;
    // Any recorded installed version counts as installed whatever the state, so a product being
    // installed again still counts.
    const bool installed = instance.installedVersion.isNotEmpty() || instance.state == State::installed ||
                           instance.state == State::updateAvailable;
    const juce::String uninstall ("Uninstall" + juce::String::charToString (0x2026));

    menu.addItem (verifyInstallationItem, "Verify Installation", installed && !installing);
    // Verify is simply greyed out while installing, but Uninstall states its reason.
    if (installed && installing)
        menu.addItem (ReasonedMenuItem::makeItem (uninstallItem, uninstall, false,
                                                  "Not available while " + instance.product.name +
                                                      " is being installed or repaired"));
    else
        menu.addItem (uninstallItem, uninstall, installed);
}

void ProductCard::showOverflowMenu()
{
    juce::Component::SafePointer<ProductCard> safeThis (this);
    // The menu is built from the instance at the moment of the click. The result arrives later,
    // when the card may already have been deleted.
    createOverflowMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (overflowButton.get()),
                                        [safeThis] (int result)
                                        {
                                            if (safeThis != nullptr)
                                                safeThis->handleOverflowMenuResult (result);
                                        });
}

void ProductCard::handleOverflowMenuResult (int result)
{
    // JUCE returns 0 when the menu is dismissed, and that falls to the default case and sends
    // nothing.
    switch (result)
    {
        case showInFileBrowserItem:
            sendAction ("reveal");
            break;
        case deleteFromVaultItem:
            sendAction ("delete-vault");
            break;
        case cancelDownloadItem:
            sendAction ("cancel");
            break;
        case pauseDownloadItem:
            sendAction ("pause");
            break;
        case downloadInstallerItem:
            sendAction ("download-installer");
            break;
        case verifyInstallationItem:
            sendAction ("verify-installed");
            break;
        case uninstallItem:
            sendAction ("uninstall");
            break;
        default:
            break;
    }
}

void ProductCard::sendAction (const juce::String& actionId)
{
    // Without an onAction handler the action is dropped.
    if (onAction)
        onAction (actionId);
}

//==============================================================================
ProductCard::Layout ProductCard::computeLayout (int width, int height)
{
    Layout layout;
    layout.artworkWell = {0, 0, width, artworkHeight};
    layout.logo = layout.artworkWell.reduced (logoInset);

    // Rows stack downwards from y 172 (160 + 12). Each row spans the width minus 12 px on both
    // sides: a 220 px card gives 196 px.
    auto rows = RowCursor::downFrom (textInset, layout.artworkWell.getBottom() + 12, width - 2 * textInset);
    layout.name = rows.take (18, 4);
    layout.vendor = rows.take (14, 2);
    layout.version = rows.take (14, 8);
    layout.chipRow = rows.take (chipHeight);

    // For a 220 x 300 card, reduced by 10 gives 10,10,200,280, and the bottom 36 px of that puts
    // the button at y 254, 200 px wide.
    layout.primaryButton = juce::Rectangle<int> (width, height).reduced (buttonInset).removeFromBottom (buttonHeight);
    // For a width of 220 this gives x = 220 - 24 - 4 = 192 and y = 4.
    layout.overflowButton = {width - overflowSide - 4, 4, overflowSide, overflowSide};
    return layout;
}

void ProductCard::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    primaryButton->setBounds (layout.primaryButton);
    overflowButton->setBounds (layout.overflowButton);
    ArtworkLoader::showIn (artwork, ArtworkLoader::familyLogo(), layout.logo, ArtworkLoader::Fit::within);
}

bool ProductCard::keyPressed (const juce::KeyPress& key)
{
    // Keys its buttons leave unused pass through here on their way up: they are not for the card.
    if (!hasKeyboardFocus (false))
        return false;

    // Return or Space selects the card only when a handler is set. Otherwise the key goes on up to
    // the parent.
    if ((key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey) && onSelected)
    {
        onSelected();
        return true;
    }
    return false;
}

void ProductCard::focusGained (FocusChangeType)
{
    repaint();
}

void ProductCard::focusLost (FocusChangeType)
{
    repaint();
}

void ProductCard::focusOfChildComponentChanged (FocusChangeType)
{
    // The true argument includes the buttons, so focus reaching the card or either button reports
    // onKeyboardFocus.
    if (hasKeyboardFocus (true) && onKeyboardFocus)
        onKeyboardFocus();
}

void ProductCard::mouseUp (const juce::MouseEvent& e)
{
    // Releasing the mouse outside the card, after dragging off it, does not select it.
    if (getLocalBounds().contains (e.getPosition()) && onSelected)
        onSelected();
}

void ProductCard::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto layout = computeLayout (w, h);
    // Both checks include children, so hovering or pressing a button keeps the card raised or
    // sunken too.
    const auto hovered = isMouseOver (true);
    const auto pressed = isMouseButtonDown (true);

    // The shadow is drawn only while the card is hovered and not pressed, on a shape inset 2 px
    // inside the card.
    if (hovered && !pressed)
    {
        juce::Path shadowShape;
        shadowShape.addRoundedRectangle (2.0f, 2.0f, (float)w - 4.0f, (float)h - 4.0f, cornerRadius);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 12, {0, 4}).drawForPath (g, shadowShape);
    }

    // The body is inset half a pixel so the 1 px border lands on whole pixels.
    const auto body = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (pressed ? HubLookAndFeel::bgSunken : (hovered ? HubLookAndFeel::bgRaised : HubLookAndFeel::bgPanel));
    g.fillRoundedRectangle (body, cornerRadius);

    {
        // The artwork well: rounded top corners of the body, square bottom corners, darkened towards the text.
        juce::Graphics::ScopedSaveState saved (g);
        const auto wellArea = layout.artworkWell.toFloat();
        juce::Path well;
        well.addRoundedRectangle (wellArea.getX(), wellArea.getY(), wellArea.getWidth(), wellArea.getHeight(),
                                  cornerRadius, cornerRadius, true, true, false, false);
        g.reduceClipRegion (well);

        g.setColour (HubLookAndFeel::bgSunken);
        g.fillRect (layout.artworkWell);
        logo.drawWithin (g, layout.logo,
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        // The gradient runs from transparent at y 64 to 40% black at the well's bottom, y 160, so
        // the darkening sits nearest the text.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 64.0f,
                                                 juce::Colours::black.withAlpha (0.4f), 0.0f, wellArea.getBottom(),
                                                 false));
        g.fillRect (layout.artworkWell);
    }

    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (body, cornerRadius, 1.0f);

    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (instance.product.name, layout.name, juce::Justification::centredLeft, true);

    g.setColour (HubLookAndFeel::textDim);
    g.setFont (juce::Font (11.0f));
    g.drawText (instance.product.vendor, layout.vendor, juce::Justification::centredLeft, true);
    // An update that fetches a patch says what it costs; the chip names the version then.
    const auto updateSize =
        instance.state == ProductInstance::State::updateAvailable ? hub::getUpdateSizeText (instance) : juce::String();
    g.drawText (updateSize.isNotEmpty() ? updateSize : "Version " + instance.product.version, layout.version,
                juce::Justification::centredLeft, true);

    paintStatusChip (g, layout.chipRow);

    // The focus ring is drawn last so nothing covers it, and only when the card itself, not a
    // button, has focus.
    if (hasKeyboardFocus (false))
        HubLookAndFeel::drawFocusRing (g, getLocalBounds().toFloat());
}

void ProductCard::paintStatusChip (juce::Graphics& g, juce::Rectangle<int> chipRow) const
{
    const auto text = hub::getStatusChipText (instance);
    const juce::Font font (10.0f, juce::Font::bold);
    // The chip is the text width plus 8 px on each side, clamped to the row. For example, a 40.2
    // px text gives 41 + 16 = 57 px.
    const auto chipWidth =
        juce::jmax (0, juce::jmin ((int)std::ceil (font.getStringWidthFloat (text)) + 16, chipRow.getWidth()));
    const auto chip = chipRow.withWidth (chipWidth);
    // A paused download is shown as waiting, in the colour of work in progress.
    const auto colours = instance.isDownloadPaused() ? ChipColours{{}, HubLookAndFeel::warning, HubLookAndFeel::warning}
                                                     : chipColoursFor (instance.state);

    if (!colours.fill.isTransparent())
    {
        g.setColour (colours.fill);
        g.fillRoundedRectangle (chip.toFloat(), 3.0f);
    }
    if (!colours.outline.isTransparent())
    {
        g.setColour (colours.outline);
        // The outline is inset half a pixel so the 1 px line stays inside the chip.
        g.drawRoundedRectangle ((float)chip.getX() + 0.5f, (float)chip.getY() + 0.5f, (float)chipWidth - 1.0f,
                                (float)chipHeight - 1.0f, 3.0f, 1.0f);
    }

    g.setColour (colours.text);
    g.setFont (font);
    // The text keeps 4 px clear at each side, and text that does not fit is shortened with an
    // ellipsis.
    g.drawText (text, chip.reduced (4, 0), juce::Justification::centred, true);
}
