/*
 * Shows one Vault copy as a name label with a delete button at its right. The owner reads
 * productId to tell which copy a click on the button refers to.
 */
#include "ui/SettingsVaultCopyRow.h"

#include "ui/HubLookAndFeel.h"
#include "ui/SettingsControls.h"

using namespace settingsControls;

SettingsPage::VaultCopyRow::VaultCopyRow (const juce::String& id, const juce::String& name)
    : productId (id)
{
    styleLabel (nameLabel, name, 11.0f, HubLookAndFeel::textPrimary, false);
    nameLabel.setMinimumHorizontalScale (0.7f);
    styleButton (deleteButton, "Delete Copy", HubLookAndFeel::warning);
    deleteButton.setTitle ("Delete the Vault copy of " + name);
    deleteButton.setTooltip ("Deletes this product's folder from the Vault. Download it again to replace it.");
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (deleteButton);
}

void SettingsPage::VaultCopyRow::resized()
{
    auto area = getLocalBounds();
    // The button never grows wider than the row. The label gets what is left after the gap, which
    // can be nothing on a narrow row.
    deleteButton.setBounds (area.removeFromRight (juce::jmin (vaultButtonWidth, area.getWidth())));
    area.removeFromRight (buttonGap);
    nameLabel.setBounds (area);
}
