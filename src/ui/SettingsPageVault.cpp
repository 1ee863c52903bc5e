// The settings page's Vault section: the Vault's path, Open Vault, Change… (Cancel Move while a move runs), Reset to
// default, Verify Vault and Import from folder… (on a row of its own in a narrow page), then the check's outcome with
// a Delete Copy row per installer that did not match.

#include "ui/SettingsPage.h"

#include "ui/HubLookAndFeel.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsVaultCopyRow.h"

#include <algorithm>

using namespace settingsControls;

namespace
{
// Height of each Delete Copy row and the gap between successive rows.
constexpr int vaultCheckRowHeight = 24;
constexpr int vaultCheckRowGap = 4;
} // namespace

void SettingsPage::buildVaultSection()
{
    using LF = HubLookAndFeel;

    styleLabel (vaultHeading, "VAULT DIRECTORY", 11.0f, LF::textDim, true);
    // The place comes from the owner (setVaultState), which knows where the Vault is.
    styleLabel (vaultPathLabel, {}, 11.0f, LF::textPrimary, false);
    vaultPathLabel.setMinimumHorizontalScale (0.7f);
    styleButton (openVaultButton, "Open Vault", LF::accentCyan);
    styleButton (changeVaultButton, text ("Change\xe2\x80\xa6"), LF::textPrimary);
    styleButton (resetVaultButton, "Reset to default", LF::textPrimary);
    resetVaultButton.setTitle ("Move the Vault back to its default place");
    // The page starts with an empty path in the default place and no move running, so Reset starts
    // disabled until the owner reports otherwise.
    setVaultState ({}, true, false);
    styleButton (verifyVaultButton, "Verify Vault", LF::accentCyan);
    verifyVaultButton.setTitle ("Verify the installers in the Vault");
    verifyVaultButton.setTooltip ("Checks every installer in the Vault against its record. Nothing is deleted.");
    styleButton (importVaultButton, text ("Import from folder\xe2\x80\xa6"), LF::textPrimary);
    importVaultButton.setTitle ("Import installers from an exported folder");
    importVaultButton.setTooltip ("Takes in the signed catalogue and the installers of a folder written by "
                                  "orven-hub vault export, checked exactly as a download.");
    styleLabel (vaultCheckLabel, {}, 11.0f, LF::textPrimary, false);
    vaultCheckLabel.setTitle ("Vault check status");

    openVaultButton.onClick = [this]
    {
        if (onOpenVault)
            onOpenVault();
    };
    verifyVaultButton.onClick = [this] { verifyVault(); };
    changeVaultButton.onClick = [this]
    {
        // The same button is either Change or Cancel Move; the callback is chosen by vaultMoving
        // at click time.
        const auto& callback = vaultMoving ? onCancelVaultMove : onChangeVault;
        if (callback)
            callback();
    };
    resetVaultButton.onClick = [this]
    {
        if (onResetVault)
            onResetVault();
    };
    importVaultButton.onClick = [this]
    {
        if (onImportVaultFolder)
            onImportVaultFolder();
    };
}

void SettingsPage::layOutVaultSection (RowCursor& rows, const Column& column)
{
    vaultHeading.setBounds (rows.take (16, 6));
    vaultPathLabel.setBounds (rows.take (18, 8));

    // The check area is laid out only while its label has text, which setVaultCheckText ties to
    // visibility.
    const auto showsVaultCheck = vaultCheckLabel.isVisible();
    // Four buttons side by side within the column, none wider than the Vault buttons' width; Import from folder…
    // closes the row when the column has room for it, and takes a row of its own otherwise.
    const auto buttonWidth = juce::jmin (vaultButtonWidth, (column.area.getWidth() - 3 * buttonGap) / 4);
    const auto importWidth = column.atMost (vaultButtonWidth * 3 / 2);
    // Import stays on the same row only if four buttons, four gaps and its own width fit in the
    // column.
    const bool importInRow = 4 * buttonWidth + 4 * buttonGap + importWidth <= column.area.getWidth();

    // The button row keeps a small gap when more follows below it (the check area or the Import
    // row) and a wide one when it ends the section.
    const auto vaultButtons = rows.take (26, showsVaultCheck || !importInRow ? 8 : 28);
    auto right = placeAt (openVaultButton, vaultButtons, column.area.getX(), buttonWidth);
    right = placeAt (changeVaultButton, vaultButtons, right + buttonGap, buttonWidth);
    right = placeAt (resetVaultButton, vaultButtons, right + buttonGap, buttonWidth);
    right = placeAt (verifyVaultButton, vaultButtons, right + buttonGap, buttonWidth);
    if (importInRow)
        placeAt (importVaultButton, vaultButtons, right + buttonGap, importWidth);
    else
        placeAt (importVaultButton, rows.take (26, showsVaultCheck ? 8 : 28), column.area.getX(), importWidth);

    if (!showsVaultCheck)
        return;

    // With no copy rows the label ends the section, so it takes the wide bottom gap.
    vaultCheckLabel.setBounds (rows.take (18, vaultCopyRows.empty() ? 28 : vaultCheckRowGap));
    // Copy rows are stacked with small gaps, and only the last one takes the wide gap that ends
    // the section.
    for (size_t i = 0; i < vaultCopyRows.size(); ++i)
        vaultCopyRows[i]->setBounds (
            rows.take (vaultCheckRowHeight, i + 1 < vaultCopyRows.size() ? vaultCheckRowGap : 28));
}

//==============================================================================
void SettingsPage::setVaultState (const juce::String& path, bool isDefaultPlace, bool moving,
                                  const juce::String& status)
{
    vaultMoving = moving;
    vaultPathLabel.setText (path, juce::dontSendNotification);
    vaultPathLabel.setTooltip (path);

    changeVaultButton.setButtonText (moving ? "Cancel Move" : text ("Change\xe2\x80\xa6"));
    changeVaultButton.setTitle (moving ? "Cancel the Vault move" : "Move the Vault to another folder");
    changeVaultButton.setTooltip (moving ? "Stops the move; the Vault stays where it was."
                                         : "Moves the Vault and every installer in it to another folder or drive.");
    // Reset needs both no move in progress and a Vault outside its default place.
    resetVaultButton.setEnabled (!moving && !isDefaultPlace);
    resetVaultButton.setTooltip (isDefaultPlace ? "The Vault is already in its default place"
                                                : "Moves the Vault back to its default place.");
    // Verify stays disabled while a move runs or while a check is still waiting for its answer.
    verifyVaultButton.setEnabled (!moving && !vaultCheckRunning);
    importVaultButton.setEnabled (!moving);

    // A folder the machine policy sets stays where the administrator put it.
    if (settings.isSetByAdministrator ("vaultDirectory"))
    {
        // This block runs after the enable states above, so the policy overrides them for Change
        // and Reset.
        for (auto* button : {&changeVaultButton, &resetVaultButton})
        {
            button->setEnabled (false);
            button->setTooltip (setByAdministrator);
        }
        vaultPathLabel.setTooltip (path + " (" + setByAdministrator + ")");
    }

    // An empty status leaves the current check outcome and its copy rows in place; a non-empty one
    // replaces both.
    if (status.isNotEmpty())
    {
        vaultCopyRows.clear();
        setVaultCheckText (status, HubLookAndFeel::textDim);
    }
}

void SettingsPage::setVaultCheckText (const juce::String& message, juce::Colour colour)
{
    vaultCheckLabel.setText (message, juce::dontSendNotification);
    vaultCheckLabel.setColour (juce::Label::textColourId, colour);
    vaultCheckLabel.setVisible (message.isNotEmpty());
    // Layout depends on the label's visibility, so the page is reflowed each time the text
    // changes.
    resized();
    repaint();
}

juce::String SettingsPage::displayNameOf (const juce::String& productId) const
{
    const auto name = productDisplayName ? productDisplayName (productId) : juce::String();
    // An empty or missing display name falls back to the product id itself.
    return name.isNotEmpty() ? name : productId;
}

void SettingsPage::verifyVault()
{
    if (!onVerifyVault)
        return;

    vaultCheckRunning = true;
    // Each check gets a new number so that an answer from an older check can be recognised and
    // ignored.
    const auto number = ++vaultCheckNumber;
    verifyVaultButton.setEnabled (false);
    vaultCopyRows.clear();
    setVaultCheckText (text ("Checking the installers in the Vault\xe2\x80\xa6"), HubLookAndFeel::textDim);

    onVerifyVault (
        [safePage = juce::Component::SafePointer<SettingsPage> (this), number] (bool allOk,
                                                                                const std::vector<juce::String>& failed)
        {
            auto* page = safePage.getComponent();
            // The answer is shown only if the page still exists, a check is still running and it
            // is the latest one; showVaultCheckResult clears vaultCheckRunning, so a second answer
            // to the same check is dropped.
            if (page != nullptr && page->vaultCheckRunning && page->vaultCheckNumber == number)
                page->showVaultCheckResult (allOk, failed);
        });
}

void SettingsPage::showVaultCheckResult (bool allOk, const std::vector<juce::String>& failedProductIds)
{
    vaultCheckRunning = false;
    // After a check, Verify is re-enabled unless a move started in the meantime.
    verifyVaultButton.setEnabled (!vaultMoving);
    vaultCopyRows.clear();

    for (const auto& id : failedProductIds)
    {
        // Duplicate and empty ids are skipped; for example, failed ids {"a", "a", ""} give exactly
        // one row.
        const auto listed = std::any_of (vaultCopyRows.begin(), vaultCopyRows.end(),
                                         [&id] (const auto& row) { return row->productId == id; });
        if (listed || id.isEmpty())
            continue;

        auto row = std::make_unique<VaultCopyRow> (id, displayNameOf (id));
        // The id is captured by value, so the handler stays valid after the failed-id list is
        // gone.
        row->deleteButton.onClick = [this, id] { deleteVaultCopy (id); };
        content.addAndMakeVisible (*row);
        vaultCopyRows.push_back (std::move (row));
    }

    // Copy rows take priority, then an empty Vault, then a full pass; anything else counts as a
    // check that could not be done.
    if (!vaultCopyRows.empty())
        setVaultCheckText ("Installers that do not match their records:", HubLookAndFeel::warning);
    else if (allOk && isVaultEmpty != nullptr && isVaultEmpty())
        setVaultCheckText ("The Vault is empty.", HubLookAndFeel::textDim);
    else if (allOk)
        setVaultCheckText ("All installers in the Vault match their records.", HubLookAndFeel::success);
    else
        setVaultCheckText ("The Vault could not be checked.", HubLookAndFeel::warning);
}

void SettingsPage::deleteVaultCopy (juce::String productId)
{
    if (!onDeleteVaultCopy)
        return;

    // The row's button stays disabled until the owner answers, so the same deletion cannot be
    // started twice.
    for (auto& row : vaultCopyRows)
        if (row->productId == productId)
            row->deleteButton.setEnabled (false);

    onDeleteVaultCopy (productId,
                       [safePage = juce::Component::SafePointer<SettingsPage> (this), productId] (bool deleted)
                       {
                           // The page may have been destroyed before the owner answers, in which
                           // case the answer is dropped.
                           if (auto* page = safePage.getComponent())
                               page->vaultCopyDeleted (productId, deleted);
                       });
}

void SettingsPage::keepVaultCopy (const juce::String& productId)
{
    // The owner can re-enable a row's button without deleting it, for example after the user
    // declines.
    for (auto& row : vaultCopyRows)
        if (row->productId == productId)
            row->deleteButton.setEnabled (true);
}

void SettingsPage::vaultCopyDeleted (const juce::String& productId, bool deleted)
{
    const auto row = std::find_if (vaultCopyRows.begin(), vaultCopyRows.end(),
                                   [&productId] (const auto& r) { return r->productId == productId; });
    if (row == vaultCopyRows.end())
        return; // a newer check has replaced the list

    // On failure the row stays with its button re-enabled, and the message names the installer by
    // its row's label.
    if (!deleted)
    {
        (*row)->deleteButton.setEnabled (true);
        setVaultCheckText ("The Vault copy of " + (*row)->nameLabel.getText() + " could not be deleted.",
                           HubLookAndFeel::warning);
        return;
    }

    // Erasing the row destroys it; when the last one goes the label reports the outcome, otherwise
    // resized closes the gap.
    vaultCopyRows.erase (row);
    if (vaultCopyRows.empty())
        setVaultCheckText ("The installers that did not match were deleted from the Vault.",
                           HubLookAndFeel::textPrimary);
    else
        resized();
}
