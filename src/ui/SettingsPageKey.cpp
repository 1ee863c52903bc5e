// The settings page's OpenAI API key section: the key editor, SAVE KEY, TEST and DELETE, the status, storage and
// billing lines, and what the buttons do with the credential store and the OpenAI client.

#include "ui/SettingsPage.h"

#include "platform/BackgroundWork.h"
#include "ui/HubLookAndFeel.h"
#include "ui/SettingsControls.h"

using namespace settingsControls;

namespace
{
const char* const bullet = "\xe2\x80\xa2";
const char* const emptyKeyPrompt = "Paste an OpenAI API key";
const char* const checkingStatus = "Checking the credential vault\xe2\x80\xa6";
const char* const initialAiStatus = "Open Settings to check ORVEN Hub AI status.";
const char* const noKeyStatus = "No API key stored in ORVEN Hub.";
const char* const keyStoredStatus = "Key stored. Select TEST to verify API access.";
const char* const storedKeyPrompt = "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 stored \xe2\x80\x94 enter a new "
                                    "key to replace";
} // namespace

void SettingsPage::buildKeySection()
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

    saveKeyButton.onClick = [this] { saveKey(); };
    testKeyButton.onClick = [this] { testKey(); };
    deleteKeyButton.onClick = [this] { deleteKey(); };
}

void SettingsPage::layOutKeySection (RowCursor& rows, const Column& column)
{
    aiHeading.setBounds (rows.take (16, 6));
    keyEditor.setBounds (rows.take (30, 8));

    // SAVE KEY and TEST a third of the column less the gaps each, DELETE the rest.
    auto keyButtons = rows.take (28, 6);
    const auto third = (column.area.getWidth() - 2 * buttonGap) / 3;
    saveKeyButton.setBounds (keyButtons.removeFromLeft (third));
    keyButtons.removeFromLeft (buttonGap);
    testKeyButton.setBounds (keyButtons.removeFromLeft (third));
    keyButtons.removeFromLeft (buttonGap);
    deleteKeyButton.setBounds (keyButtons);

    aiStatusLabel.setBounds (rows.take (18, 0));
    storageLabel.setBounds (rows.take (16, 0));
    billingLabel.setBounds (rows.take (32, 22));
}

void SettingsPage::showStorageLine()
{
    storageLabel.setText ("Storage: " + keys.getBackendName() + text (" \xc2\xb7 Model: ") +
                              ApiKeyController::getModelName(),
                          juce::dontSendNotification);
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
                                [query = keys.storedKeyQuery(), handle = poster.handle(), this, check, showStatusText]
                                {
                                    const bool stored = query();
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
        showKeyStatus (keys.hasKey(), showStatusText);
    }
}

void SettingsPage::showKeyStatus (bool stored, bool showStatusText)
{
    keyStored = stored;
    showStorageLine();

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
    const auto stored = keys.saveKey (key, error);

    if (stored)
    {
        // The vault has just said yes: nothing to ask it, and a check still on its way is out of date.
        keyStatusCheck = 0;
        showKeyStatus (true, false);
        aiStatusLabel.setText ("Key saved securely. Select TEST to verify API access.", juce::dontSendNotification);
    }
    else
    {
        // The key stays where the user pasted it, with the reason beside it, so that it can be corrected.
        keyEditor.setText (key, false);
        aiStatusLabel.setText (error, juce::dontSendNotification);
    }
    key.clear();
}

void SettingsPage::testKey()
{
    setAiBusy (true);
    aiStatusLabel.setText (text ("Testing OpenAI API access\xe2\x80\xa6"), juce::dontSendNotification);

    auto key = takeKeyText();

    // The client answers on the message thread as long as it exists; the page may have gone by then.
    auto answer =
        [safePage = juce::Component::SafePointer<SettingsPage> (this)] (const ApiKeyController::TestResult& result)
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

    keys.testKey (key, std::move (answer));
    key.clear();
}

void SettingsPage::deleteKey()
{
    if (dialogs.askOkCancel == nullptr)
    {
        deleteKeyNow();
        return;
    }

    dialogs.askOkCancel ("Delete API Key",
                         "Delete the OpenAI API key stored in " + keys.getBackendName() +
                             "?\n\nThe DAW's AI features stop working until you save a key again.",
                         "Delete", "Cancel",
                         [safePage = juce::Component::SafePointer<SettingsPage> (this)] (bool confirmed)
                         {
                             if (auto* page = safePage.getComponent(); page != nullptr && confirmed)
                                 page->deleteKeyNow();
                         });
}

void SettingsPage::deleteKeyNow()
{
    juce::String error;
    const auto deleted = keys.deleteKey (error);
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
