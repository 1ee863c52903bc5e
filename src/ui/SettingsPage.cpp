// The settings page's frame: the sections built in their order, one scrolled column, and the rows stacked down it.
// Each section's controls, rows and actions are in its own file: SettingsPageKey.cpp (the OpenAI API key),
// SettingsPageManifest.cpp (the manifest URL and the advanced section) and SettingsPageVault.cpp (the Vault).

#include "ui/SettingsPage.h"

#include "ui/HubLookAndFeel.h"
#include "ui/SettingsVaultCopyRow.h"

#include <limits>

namespace
{
constexpr int inset = 24;
constexpr int maximumColumnWidth = 400;
} // namespace

SettingsPage::SettingsPage (HubSettings& settingsToUse, ApiKeyController& keyController)
    : settings (settingsToUse)
    , keys (keyController)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
    buildKeySection();
    buildManifestSection();
    buildVaultSection();
    buildDownloadSection();
    buildAdvancedSection();

    for (auto* c : std::initializer_list<juce::Component*>{
             &aiHeading,           &keyEditor,         &saveKeyButton,       &testKeyButton,
             &deleteKeyButton,     &aiStatusLabel,     &billingLabel,        &storageLabel,
             &manifestHeading,     &manifestUrlEditor, &resetManifestButton, &catalogueOriginLabel,
             &manifestNote,        &vaultHeading,      &vaultPathLabel,      &openVaultButton,
             &changeVaultButton,   &resetVaultButton,  &verifyVaultButton,   &importVaultButton,
             &advancedToggleButton})
        content.addAndMakeVisible (c);

    content.addChildComponent (vaultCheckLabel);
    content.addChildComponent (clearCacheOnStartupToggle);
    content.addChildComponent (clearCacheButton);
    content.addChildComponent (checkUpdatesButton);
    content.addChildComponent (updateCheckLabel);
    content.addAndMakeVisible (desktopNotificationsToggle);
    for (auto* c : std::initializer_list<juce::Component*>{&speedLimitLabel, &speedLimitEditor, &speedLimitUnit})
        content.addChildComponent (c);

    // The rows keep their sizes; a page shorter than them (the smallest window, a long Vault check list) scrolls.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // The storage line names the backend without asking the vault anything; whether a key is stored is asked when
    // the page is shown.
    showStorageLine();

    updateResetButtonState();
    updateAdvancedVisibility();
    updateManifestNote();
}

SettingsPage::~SettingsPage()
{
    // A key typed but neither saved nor tested does not stay behind in the editor's text.
    clearKeyField();
}

//==============================================================================
void SettingsPage::visibilityChanged()
{
    if (isVisible())
        refreshAiStatus();
}

void SettingsPage::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);
}

void SettingsPage::resized()
{
    viewport.setBounds (getLocalBounds());

    auto width = getWidth();
    auto contentHeight = layOutContent (width);
    if (contentHeight > getHeight())
    {
        width = juce::jmax (0, width - viewport.getScrollBarThickness());
        contentHeight = layOutContent (width);
    }
    content.setSize (width, juce::jmax (getHeight(), contentHeight));
}

int SettingsPage::layOutContent (int width)
{
    const auto area = juce::Rectangle<int> (0, 0, width, std::numeric_limits<int>::max() / 2).reduced (inset);
    const auto insetWidth = area.getWidth();
    const auto columnWidth = juce::jmin (maximumColumnWidth, insetWidth);
    const Column column{area.withTrimmedLeft ((insetWidth - columnWidth) / 2).withWidth (columnWidth), insetWidth};

    RowCursor rows (column.area);
    layOutKeySection (rows, column);
    layOutManifestSection (rows, column);
    layOutVaultSection (rows, column);
    const auto advancedBottom = layOutAdvancedSection (rows, column);
    return (showAdvanced ? layOutDownloadSection (rows, column) : advancedBottom) + inset;
}
