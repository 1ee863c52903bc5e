#include "ui/SettingsPage.h"

#include "app/HubPaths.h"
#include "platform/BackgroundWork.h"
#include "ui/HubLookAndFeel.h"

#include <algorithm>
#include <limits>

namespace
{
juce::String text (const char* utf8)
{
    return juce::String (juce::CharPointer_UTF8 (utf8));
}

const char* const bullet = "\xe2\x80\xa2";
const char* const emptyKeyPrompt = "Paste an OpenAI API key";
const char* const checkingStatus = "Checking the credential vault\xe2\x80\xa6";
const char* const initialAiStatus = "Open Settings to check ORVEN Hub AI status.";
const char* const noKeyStatus = "No API key stored in ORVEN Hub.";
const char* const keyStoredStatus = "Key stored. Select TEST to verify API access.";
const char* const storedKeyPrompt = "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 stored \xe2\x80\x94 enter a new "
                                    "key to replace";

constexpr int inset = 24;
constexpr int maximumColumnWidth = 400;
constexpr int buttonGap = 8;
constexpr int vaultButtonWidth = 110;
constexpr int vaultCheckRowHeight = 24;
constexpr int vaultCheckRowGap = 4;

void styleLabel (juce::Label& label, const juce::String& labelText, float size, juce::Colour colour, bool bold)
{
    label.setText (labelText, juce::dontSendNotification);
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({});
}

void styleButton (juce::TextButton& button, const juce::String& caption, juce::Colour textColour)
{
    button.setButtonText (caption);
    button.setColour (juce::TextButton::buttonColourId, HubLookAndFeel::bgRaised);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
}

void styleEditor (juce::TextEditor& editor)
{
    editor.setFont (juce::Font (12.0f));
    editor.setIndents (8, 6);
}

/** Lays rows out from the top of an area: each gets its height, or what is left, and the gap after it. */
class RowCursor
{
public:
    explicit RowCursor (juce::Rectangle<int> columnArea)
        : area (columnArea)
    {
    }

    juce::Rectangle<int> take (int height, int gapAfter)
    {
        auto row = area.removeFromTop (height);
        area.removeFromTop (gapAfter);
        return row;
    }

private:
    juce::Rectangle<int> area;
};

/** Places a button of at most `maximumWidth` at x in the row, returning its right edge. */
int placeAt (juce::Component& c, juce::Rectangle<int> row, int x, int maximumWidth)
{
    c.setBounds (x, row.getY(), maximumWidth, row.getHeight());
    return x + maximumWidth;
}
} // namespace

/** One product the Vault check listed: its name and the button that deletes its Vault copy. */
class SettingsPage::VaultCopyRow : public juce::Component
{
public:
    VaultCopyRow (const juce::String& id, const juce::String& name)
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

    void resized() override
    {
        auto area = getLocalBounds();
        deleteButton.setBounds (area.removeFromRight (juce::jmin (vaultButtonWidth, area.getWidth())));
        area.removeFromRight (buttonGap);
        nameLabel.setBounds (area);
    }

    const juce::String productId;
    juce::Label nameLabel;
    juce::TextButton deleteButton;
};

SettingsPage::SettingsPage (HubSettings& settingsToUse, std::shared_ptr<HubCredentialStore> store,
                            HubOpenAiClient& client)
    : settings (settingsToUse)
    , sharedStore (std::move (store))
    , credentialStore (*sharedStore)
    , openAiClient (client)
{
    using LF = HubLookAndFeel;

    styleLabel (aiHeading, text ("OPENAI API \xe2\x80\x94 BYOK PILOT"), 11.0f, LF::textDim, true);

    styleEditor (keyEditor);
    keyEditor.setPasswordCharacter (text (bullet)[0]);
    keyEditor.setTextToShowWhenEmpty (emptyKeyPrompt, LF::textDim);
    keyEditor.setTitle ("OpenAI API key");
    keyEditor.setDescription (
        "Masked API key entry stored only by ORVEN Hub in the operating system credential vault.");
    keyEditor.setHelpText ("The key is never read back into this field.");

    styleButton (saveKeyButton, "SAVE KEY", LF::accentCyan);
    saveKeyButton.setTitle ("Save OpenAI API key");
    styleButton (testKeyButton, "TEST", LF::success);
    testKeyButton.setTitle ("Test OpenAI API key");
    styleButton (deleteKeyButton, "DELETE", LF::warning);
    deleteKeyButton.setTitle ("Delete OpenAI API key");
    deleteKeyButton.setEnabled (false);

    styleLabel (aiStatusLabel, initialAiStatus, 10.5f, LF::textPrimary, false);
    aiStatusLabel.setTitle ("OpenAI API key status");
    styleLabel (billingLabel,
                "OpenAI API access and billing are separate from ChatGPT subscriptions.\n"
                "OpenAI bills usage to your API account.",
                10.0f, LF::warning, false);
    billingLabel.setJustificationType (juce::Justification::topLeft);
    billingLabel.setTitle ("OpenAI billing notice");
    styleLabel (storageLabel, {}, 10.0f, LF::textDim, false);

    styleLabel (manifestHeading, "MANIFEST URL", 11.0f, LF::textDim, true);
    styleEditor (manifestUrlEditor);
    manifestUrlEditor.setText (settings.getManifestUrl(), false);
    styleButton (resetManifestButton, "Reset to Default", LF::textPrimary);
    styleLabel (catalogueOriginLabel, "Built-in catalogue", 10.5f, LF::textDim, false);
    catalogueOriginLabel.setTitle ("Catalogue source");
    catalogueOriginLabel.setMinimumHorizontalScale (0.7f);
    styleLabel (manifestNote, text ("\xe2\x9a\xa0 Applied on the next manifest refresh"), 10.0f, LF::warning, false);

    styleLabel (vaultHeading, "VAULT DIRECTORY", 11.0f, LF::textDim, true);
    const auto vaultPath = HubPaths::getVaultDirectory().getFullPathName();
    styleLabel (vaultPathLabel, vaultPath, 11.0f, LF::textPrimary, false);
    vaultPathLabel.setTooltip (vaultPath);
    vaultPathLabel.setMinimumHorizontalScale (0.7f);
    styleButton (openVaultButton, "Open Vault", LF::accentCyan);
    styleButton (changeVaultButton, text ("Change\xe2\x80\xa6"), LF::textPrimary);
    styleButton (resetVaultButton, "Reset to default", LF::textPrimary);
    resetVaultButton.setTitle ("Move the Vault back to its default place");
    setVaultState (vaultPath, !HubPaths::isVaultDirectoryChosen(), false);
    styleButton (verifyVaultButton, "Verify Vault", LF::accentCyan);
    verifyVaultButton.setTitle ("Verify the installers in the Vault");
    verifyVaultButton.setTooltip ("Checks every installer in the Vault against its record. Nothing is deleted.");
    styleLabel (vaultCheckLabel, {}, 11.0f, LF::textPrimary, false);
    vaultCheckLabel.setTitle ("Vault check status");

    styleButton (advancedToggleButton, {}, LF::textPrimary);
    clearCacheOnStartupToggle.setButtonText ("Clear Manifest Cache on Startup");
    clearCacheOnStartupToggle.setToggleState (settings.shouldClearManifestCacheOnStartup(), juce::dontSendNotification);
    styleButton (clearCacheButton, "Clear All Cache", LF::warning);
    clearCacheButton.setTooltip ("Deletes the cached manifest. The Vault is never touched.");
    styleButton (checkUpdatesButton, "Check for Updates Manually", LF::accentCyan);
    desktopNotificationsToggle.setButtonText ("Desktop Notifications");
    desktopNotificationsToggle.setTooltip ("Announce finished downloads and installs while ORVEN Hub is behind other "
                                           "windows.");
    desktopNotificationsToggle.setToggleState (settings.areDesktopNotificationsOn(), juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*>{
             &aiHeading,         &keyEditor,         &saveKeyButton,       &testKeyButton,
             &deleteKeyButton,   &aiStatusLabel,     &billingLabel,        &storageLabel,
             &manifestHeading,   &manifestUrlEditor, &resetManifestButton, &catalogueOriginLabel,
             &manifestNote,      &vaultHeading,      &vaultPathLabel,      &openVaultButton,
             &changeVaultButton, &resetVaultButton,  &verifyVaultButton,   &advancedToggleButton})
        content.addAndMakeVisible (c);

    content.addChildComponent (vaultCheckLabel);
    content.addChildComponent (clearCacheOnStartupToggle);
    content.addChildComponent (clearCacheButton);
    content.addChildComponent (checkUpdatesButton);
    content.addAndMakeVisible (desktopNotificationsToggle);

    // The rows keep their sizes; a page shorter than them (the smallest window, a long Vault check list) scrolls.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    saveKeyButton.onClick = [this] { saveKey(); };
    testKeyButton.onClick = [this] { testKey(); };
    deleteKeyButton.onClick = [this] { deleteKey(); };

    manifestUrlEditor.onReturnKey = [this] { commitManifestUrl(); };
    manifestUrlEditor.onFocusLost = [this] { commitManifestUrl(); };
    resetManifestButton.onClick = [this] { resetManifestUrl(); };

    openVaultButton.onClick = [this]
    {
        if (onOpenVault)
            onOpenVault();
    };
    verifyVaultButton.onClick = [this] { verifyVault(); };
    changeVaultButton.onClick = [this]
    {
        const auto& callback = vaultMoving ? onCancelVaultMove : onChangeVault;
        if (callback)
            callback();
    };
    resetVaultButton.onClick = [this]
    {
        if (onResetVault)
            onResetVault();
    };

    advancedToggleButton.onClick = [this] { toggleAdvanced(); };
    clearCacheOnStartupToggle.onClick = [this]
    {
        settings.setClearManifestCacheOnStartup (clearCacheOnStartupToggle.getToggleState());
        notifySettingsChanged();
    };
    desktopNotificationsToggle.onClick = [this]
    {
        settings.setDesktopNotificationsOn (desktopNotificationsToggle.getToggleState());
        notifySettingsChanged();
    };
    clearCacheButton.onClick = [this]
    {
        if (onClearCache)
            onClearCache();
    };
    checkUpdatesButton.onClick = [this]
    {
        if (onCheckForUpdates)
            onCheckForUpdates();
    };

    // The storage line names the backend without asking the vault anything; whether a key is stored is asked when
    // the page is shown.
    storageLabel.setText ("Storage: " + credentialStore.backendName() + text (" \xc2\xb7 Model: ") +
                              HubOpenAiClient::modelName,
                          juce::dontSendNotification);

    updateResetButtonState();
    updateAdvancedVisibility();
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
    const auto column = area.withTrimmedLeft ((insetWidth - columnWidth) / 2).withWidth (columnWidth);
    const auto x = column.getX();
    const auto atMost = [insetWidth] (int w) { return juce::jmin (w, insetWidth); };

    RowCursor rows (column);

    aiHeading.setBounds (rows.take (16, 6));
    keyEditor.setBounds (rows.take (30, 8));

    const auto keyButtons = rows.take (28, 6);
    const auto third = (columnWidth - 2 * buttonGap) / 3;
    saveKeyButton.setBounds (keyButtons.withWidth (third));
    testKeyButton.setBounds (keyButtons.withX (x + third + buttonGap).withWidth (third));
    deleteKeyButton.setBounds (keyButtons.withTrimmedLeft (2 * (third + buttonGap)));

    aiStatusLabel.setBounds (rows.take (18, 0));
    storageLabel.setBounds (rows.take (16, 0));
    billingLabel.setBounds (rows.take (32, 22));

    manifestHeading.setBounds (rows.take (16, 6));
    manifestUrlEditor.setBounds (rows.take (30, 8));
    const auto resetRow = rows.take (26, 6);
    resetManifestButton.setBounds (resetRow.withWidth (atMost (130)));
    catalogueOriginLabel.setBounds (resetRow.withTrimmedLeft (resetManifestButton.getWidth() + 2 * buttonGap));
    manifestNote.setBounds (rows.take (14, 28));

    vaultHeading.setBounds (rows.take (16, 6));
    vaultPathLabel.setBounds (rows.take (18, 8));

    const auto showsVaultCheck = vaultCheckLabel.isVisible();
    const auto vaultButtons = rows.take (26, showsVaultCheck ? 8 : 28);
    auto right = placeAt (openVaultButton, vaultButtons, x, atMost (vaultButtonWidth));
    right = placeAt (changeVaultButton, vaultButtons, right + buttonGap, atMost (vaultButtonWidth));
    right = placeAt (resetVaultButton, vaultButtons, right + buttonGap, atMost (vaultButtonWidth));
    placeAt (verifyVaultButton, vaultButtons, right + buttonGap, atMost (vaultButtonWidth));

    if (showsVaultCheck)
    {
        vaultCheckLabel.setBounds (rows.take (18, vaultCopyRows.empty() ? 28 : vaultCheckRowGap));
        for (size_t i = 0; i < vaultCopyRows.size(); ++i)
            vaultCopyRows[i]->setBounds (
                rows.take (vaultCheckRowHeight, i + 1 < vaultCopyRows.size() ? vaultCheckRowGap : 28));
    }

    // The notifications switch shares the advanced toggle's row, in the room to its right.
    const auto toggleRow = rows.take (26, 12);
    advancedToggleButton.setBounds (toggleRow.withWidth (atMost (160)));
    desktopNotificationsToggle.setBounds (
        toggleRow.withTrimmedLeft (juce::jmin (toggleRow.getWidth(), advancedToggleButton.getWidth() + buttonGap)));

    auto bottom = advancedToggleButton.getBottom();
    if (showAdvanced)
    {
        clearCacheOnStartupToggle.setBounds (rows.take (24, 12));
        const auto cacheButtons = rows.take (26, 0);
        right = placeAt (clearCacheButton, cacheButtons, x, atMost (130));
        placeAt (checkUpdatesButton, cacheButtons, right + buttonGap, atMost (200));
        bottom = cacheButtons.getBottom();
    }
    return bottom + inset;
}

//==============================================================================
void SettingsPage::refreshAiStatus()
{
    checkKeyStatus (true);
}

void SettingsPage::checkKeyStatus (bool showStatusText)
{
    const auto check = ++keyStatusChecks;
    keyStatusCheck = check;

    if (showStatusText)
    {
        // Put back for a stored key, whose answer leaves the status line as it was.
        if (aiStatusLabel.getText() != text (checkingStatus))
            statusBeforeCheck = aiStatusLabel.getText();
        aiStatusLabel.setText (text (checkingStatus), juce::dontSendNotification);
    }

    // The vault may take its time (a locked keyring, a slow D-Bus); the page keeps working meanwhile and DELETE keeps
    // its last known state. Only the latest check's answer counts.
    const bool launched =
        backgroundWork::launch ("Key status",
                                [store = sharedStore, handle = poster.handle(), this, check, showStatusText]
                                {
                                    const bool stored = store->hasOpenAiKey();
                                    handle.post (
                                        [this, check, stored, showStatusText]
                                        {
                                            if (check != keyStatusCheck)
                                                return;
                                            keyStatusCheck = 0;
                                            showKeyStatus (stored, showStatusText);
                                        });
                                });

    if (!launched)
    {
        keyStatusCheck = 0;
        showKeyStatus (credentialStore.hasOpenAiKey(), showStatusText);
    }
}

void SettingsPage::showKeyStatus (bool stored, bool showStatusText)
{
    keyStored = stored;
    storageLabel.setText ("Storage: " + credentialStore.backendName() + text (" \xc2\xb7 Model: ") +
                              HubOpenAiClient::modelName,
                          juce::dontSendNotification);

    if (keyStored)
    {
        if (showStatusText)
            aiStatusLabel.setText (statusBeforeCheck, juce::dontSendNotification);
        keyEditor.setTextToShowWhenEmpty (text (storedKeyPrompt), HubLookAndFeel::textDim);

        // A line that says there is no key (or sends the user to the page they are on) no longer fits; the outcome
        // of an action on the stored key does, and stays.
        const auto shown = aiStatusLabel.getText();
        if (shown == initialAiStatus || shown == noKeyStatus)
            aiStatusLabel.setText (keyStoredStatus, juce::dontSendNotification);
    }
    else
    {
        if (showStatusText)
            aiStatusLabel.setText (noKeyStatus, juce::dontSendNotification);
        keyEditor.setTextToShowWhenEmpty (emptyKeyPrompt, HubLookAndFeel::textDim);
    }
    keyEditor.repaint();

    // A test in flight keeps DELETE off until its answer arrives.
    deleteKeyButton.setEnabled (keyStored && !aiBusy);
}

void SettingsPage::setAiBusy (bool busy)
{
    aiBusy = busy;
    saveKeyButton.setEnabled (!busy);
    testKeyButton.setEnabled (!busy);
    keyEditor.setEnabled (!busy);
    deleteKeyButton.setEnabled (!busy && keyStored);
}

void SettingsPage::clearKeyField()
{
    // The key's characters are overwritten inside the editor before it is emptied; setText also drops the editor's
    // undo history, so the typed key cannot be brought back.
    const auto length = keyEditor.getTotalNumChars();
    if (length > 0)
        keyEditor.setText (juce::String::repeatedString ("x", length), false);
    keyEditor.setText ({}, false);
}

juce::String SettingsPage::takeKeyText()
{
    auto key = keyEditor.getText().trim();
    clearKeyField();
    return key;
}

void SettingsPage::saveKey()
{
    auto key = takeKeyText();
    if (key.isEmpty())
    {
        aiStatusLabel.setText ("Enter an API key before saving.", juce::dontSendNotification);
        return;
    }

    juce::String error;
    const auto stored = credentialStore.storeOpenAiKey (key, error);
    key.clear();

    if (stored)
    {
        // The vault has just said yes: nothing to ask it, and a check still on its way is out of date.
        keyStatusCheck = 0;
        showKeyStatus (true, false);
        aiStatusLabel.setText ("Key saved securely. Select TEST to verify API access.", juce::dontSendNotification);
    }
    else
    {
        aiStatusLabel.setText (error, juce::dontSendNotification);
    }
}

void SettingsPage::testKey()
{
    setAiBusy (true);
    aiStatusLabel.setText (text ("Testing OpenAI API access\xe2\x80\xa6"), juce::dontSendNotification);

    auto key = takeKeyText();

    // The client answers on the message thread as long as it exists; the page may have gone by then.
    auto answer = [safePage = juce::Component::SafePointer<SettingsPage> (this)] (const HubOpenAiClient::Result& result)
    {
        auto* page = safePage.getComponent();
        if (page == nullptr)
            return;

        page->setAiBusy (false);
        page->checkKeyStatus (false);
        page->aiStatusLabel.setText (result.ok ? "Key verified. ORVEN Hub can reach the OpenAI Responses API."
                                               : result.message,
                                     juce::dontSendNotification);
    };

    if (key.isNotEmpty())
        openAiClient.testEnteredKeyAsync (key, std::move (answer));
    else
        openAiClient.testStoredKeyAsync (std::move (answer));
    key.clear();
}

void SettingsPage::deleteKey()
{
    juce::String error;
    const auto deleted = credentialStore.deleteOpenAiKey (error);
    clearKeyField();
    if (deleted)
    {
        keyStatusCheck = 0;
        showKeyStatus (false, false);
    }
    else
    {
        checkKeyStatus (false);
    }
    aiStatusLabel.setText (deleted ? "OpenAI API key deleted from ORVEN Hub." : error, juce::dontSendNotification);
}

//==============================================================================
void SettingsPage::setCatalogueOrigin (const juce::String& originText)
{
    catalogueOriginLabel.setText (originText, juce::dontSendNotification);
    catalogueOriginLabel.setTooltip (originText);
}

void SettingsPage::commitManifestUrl()
{
    const auto url = manifestUrlEditor.getText().trim();
    if (url.isEmpty())
    {
        manifestUrlEditor.setText (settings.getManifestUrl(), false);
        return;
    }

    if (url != settings.getManifestUrl())
    {
        settings.setManifestUrl (url);
        notifySettingsChanged();
    }
    updateResetButtonState();
}

void SettingsPage::resetManifestUrl()
{
    settings.setManifestUrl (HubSettings::defaultManifestUrl);
    manifestUrlEditor.setText (settings.getManifestUrl(), false);
    updateResetButtonState();
    notifySettingsChanged();
}

void SettingsPage::updateResetButtonState()
{
    const auto isDefault = settings.isManifestUrlDefault();
    resetManifestButton.setEnabled (!isDefault);
    resetManifestButton.setTooltip (isDefault ? "Already using the default manifest URL" : juce::String());
}

void SettingsPage::notifySettingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
}

//==============================================================================
void SettingsPage::toggleAdvanced()
{
    showAdvanced = !showAdvanced;
    updateAdvancedVisibility();
    resized();
    repaint();
}

void SettingsPage::updateAdvancedVisibility()
{
    advancedToggleButton.setButtonText (showAdvanced ? text ("Hide Advanced \xe2\x96\xb2")
                                                     : text ("Show Advanced \xe2\x96\xbc"));
    clearCacheOnStartupToggle.setVisible (showAdvanced);
    clearCacheButton.setVisible (showAdvanced);
    checkUpdatesButton.setVisible (showAdvanced);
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
    resetVaultButton.setEnabled (!moving && !isDefaultPlace);
    resetVaultButton.setTooltip (isDefaultPlace ? "The Vault is already in its default place"
                                                : "Moves the Vault back to its default place.");
    verifyVaultButton.setEnabled (!moving && !vaultCheckRunning);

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
    resized();
    repaint();
}

juce::String SettingsPage::displayNameOf (const juce::String& productId) const
{
    const auto name = productDisplayName ? productDisplayName (productId) : juce::String();
    return name.isNotEmpty() ? name : productId;
}

void SettingsPage::verifyVault()
{
    if (!onVerifyVault)
        return;

    vaultCheckRunning = true;
    const auto number = ++vaultCheckNumber;
    verifyVaultButton.setEnabled (false);
    vaultCopyRows.clear();
    setVaultCheckText (text ("Checking the installers in the Vault\xe2\x80\xa6"), HubLookAndFeel::textDim);

    onVerifyVault (
        [safePage = juce::Component::SafePointer<SettingsPage> (this), number] (bool allOk,
                                                                                const std::vector<juce::String>& failed)
        {
            auto* page = safePage.getComponent();
            if (page != nullptr && page->vaultCheckRunning && page->vaultCheckNumber == number)
                page->showVaultCheckResult (allOk, failed);
        });
}

void SettingsPage::showVaultCheckResult (bool allOk, const std::vector<juce::String>& failedProductIds)
{
    vaultCheckRunning = false;
    verifyVaultButton.setEnabled (!vaultMoving);
    vaultCopyRows.clear();

    for (const auto& id : failedProductIds)
    {
        const auto listed = std::any_of (vaultCopyRows.begin(), vaultCopyRows.end(),
                                         [&id] (const auto& row) { return row->productId == id; });
        if (listed || id.isEmpty())
            continue;

        auto row = std::make_unique<VaultCopyRow> (id, displayNameOf (id));
        row->deleteButton.onClick = [this, id] { deleteVaultCopy (id); };
        content.addAndMakeVisible (*row);
        vaultCopyRows.push_back (std::move (row));
    }

    if (!vaultCopyRows.empty())
        setVaultCheckText ("Installers that do not match their records:", HubLookAndFeel::warning);
    else if (allOk)
        setVaultCheckText ("All installers in the Vault match their records.", HubLookAndFeel::success);
    else
        setVaultCheckText ("The Vault could not be checked.", HubLookAndFeel::warning);
}

void SettingsPage::deleteVaultCopy (juce::String productId)
{
    if (!onDeleteVaultCopy)
        return;

    for (auto& row : vaultCopyRows)
        if (row->productId == productId)
            row->deleteButton.setEnabled (false);

    onDeleteVaultCopy (productId,
                       [safePage = juce::Component::SafePointer<SettingsPage> (this), productId] (bool deleted)
                       {
                           if (auto* page = safePage.getComponent())
                               page->vaultCopyDeleted (productId, deleted);
                       });
}

void SettingsPage::keepVaultCopy (const juce::String& productId)
{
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

    if (!deleted)
    {
        (*row)->deleteButton.setEnabled (true);
        setVaultCheckText ("The Vault copy of " + (*row)->nameLabel.getText() + " could not be deleted.",
                           HubLookAndFeel::warning);
        return;
    }

    vaultCopyRows.erase (row);
    if (vaultCopyRows.empty())
        setVaultCheckText ("The installers that did not match were deleted from the Vault.",
                           HubLookAndFeel::textPrimary);
    else
        resized();
}
