#pragma once

#include "ui/SettingsPage.h"

/** One product the settings page's Vault check listed: its name and the button that deletes its Vault copy. */
class SettingsPage::VaultCopyRow : public juce::Component
{
public:
    VaultCopyRow (const juce::String& id, const juce::String& name);

    void resized() override;

    const juce::String productId;
    juce::Label nameLabel;
    juce::TextButton deleteButton;
};
