// The settings page as a component: layout, the manifest URL, the advanced section, the owner's callbacks and the
// Verify Vault list. The key flows against a real Secret Service and the OpenAI mock are in
// tests/integration/settings.

#include "ui/SettingsPage.h"
#include "ui/HubLookAndFeel.h"

#include "app/HubPaths.h"
#include "vault/VaultService.h"

#include "support/ComponentRender.h"
#include "support/MemoryKeyStore.h"

#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/UiDriving.h"
#include "support/VaultFixtures.h"
#include <utility>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include <optional>
#include <unistd.h>

namespace
{
using namespace orvenTest;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

class SettingsPageTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        settings = std::make_unique<HubSettings>();
        client = std::make_unique<HubOpenAiClient> (keys);
        keyController = std::make_unique<ApiKeyController> (sharedKeys, *client);
        page = std::make_unique<SettingsPage> (*settings, *keyController);
        // As the hub does when it builds the page: the Vault's place, from the one who knows it.
        page->setVaultState (VaultLocation::fromHubPaths().directory.getFullPathName(),
                             !VaultLocation::fromHubPaths().chosen, false);
        page->onSettingsChanged = [this] { ++settingsChanges; };
        page->setSize (940, 574);
    }

    void TearDown() override
    {
        page.reset();
        keyController.reset();
        client.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        TempHomeTest::TearDown();
    }

    juce::TextButton& button (const juce::String& caption)
    {
        auto* b = findTextButton (*page, caption);
        if (b == nullptr)
            ADD_FAILURE() << "no button " << caption;
        static juce::TextButton none;
        return b != nullptr ? *b : none;
    }

    juce::TextEditor& manifestEditor()
    {
        return *findChild<juce::TextEditor> (*page, [] (juce::TextEditor& e) { return e.getTitle().isEmpty(); });
    }

    /** Types into the editor, replacing what it holds, as a user selecting all and typing would. */
    static void type (juce::TextEditor& editor, const juce::String& text)
    {
        editor.selectAll();
        editor.insertTextAtCaret (text);
    }

    /** What the settings file holds now, read back from disk. */
    static HubSettings savedSettings() { return HubSettings(); }

    HubLookAndFeel lookAndFeel;
    std::shared_ptr<MemoryKeyStore> sharedKeys = std::make_shared<MemoryKeyStore>();
    MemoryKeyStore& keys = *sharedKeys;
    std::unique_ptr<HubSettings> settings;
    std::unique_ptr<HubOpenAiClient> client;
    std::unique_ptr<ApiKeyController> keyController;
    std::unique_ptr<SettingsPage> page;
    int settingsChanges = 0;
};

TEST_F (SettingsPageTest, BuiltWithTheAdvancedSectionHiddenAndNothingAskedOfTheVault)
{
    EXPECT_NE (findLabel (*page, utf8 ("OPENAI API \xe2\x80\x94 BYOK PILOT")), nullptr);
    EXPECT_NE (findLabel (*page, "Open Settings to check ORVEN Hub AI status."), nullptr);
    EXPECT_NE (findLabel (*page, utf8 ("Storage: Test memory \xc2\xb7 Model: gpt-5.6-terra")), nullptr);
    EXPECT_NE (findLabel (*page, VaultLocation::fromHubPaths().directory.getFullPathName()), nullptr);
    EXPECT_FALSE (button ("DELETE").isEnabled());
    EXPECT_EQ (button ("SAVE KEY").getTitle(), "Save OpenAI API key");

    auto* toggle = findTextButton (*page, utf8 ("Show Advanced \xe2\x96\xbc"));
    ASSERT_NE (toggle, nullptr);
    EXPECT_FALSE (button ("Clear All Cache").isVisible());
    EXPECT_FALSE (button ("Check for Updates Manually").isVisible());
    EXPECT_FALSE (findChild<juce::ToggleButton> (*page)->isVisible());

    // Change... asks the owner to move the Vault; while a move runs it cancels it. Reset to default waits for a Vault
    // that is not in its default place.
    int changes = 0, resets = 0, cancels = 0;
    page->onChangeVault = [&changes] { ++changes; };
    page->onResetVault = [&resets] { ++resets; };
    page->onCancelVaultMove = [&cancels] { ++cancels; };
    auto& change = button (utf8 ("Change\xe2\x80\xa6"));
    auto& resetVault = button ("Reset to default");
    EXPECT_TRUE (change.isEnabled());
    EXPECT_FALSE (resetVault.isEnabled());
    EXPECT_EQ (resetVault.getTooltip(), "The Vault is already in its default place");
    click (change);
    EXPECT_EQ (changes, 1);

    page->setVaultState ("/media/drive/Vault", false, true, "Moving");
    EXPECT_EQ (change.getButtonText(), "Cancel Move");
    EXPECT_FALSE (resetVault.isEnabled());
    EXPECT_FALSE (button ("Verify Vault").isEnabled());
    EXPECT_NE (findLabel (*page, "/media/drive/Vault"), nullptr);
    click (change);
    EXPECT_EQ (cancels, 1);
    EXPECT_EQ (changes, 1);

    page->setVaultState ("/media/drive/Vault", false, false, "Moved");
    EXPECT_TRUE (resetVault.isEnabled());
    click (resetVault);
    EXPECT_EQ (resets, 1);
    page->setVaultState (VaultLocation::fromHubPaths().directory.getFullPathName(), true, false);

    // The credential vault can block: building and painting the page never ask it anything; showing it asks once.
    orvenTest::renderComponent (*page);
    EXPECT_EQ (keys.probes.load() + keys.loads.load(), 0);
    page->setVisible (true);
    ASSERT_TRUE (pumpUntil ([this] { return !page->isCheckingKeyStatus(); }));
    EXPECT_EQ (keys.probes.load(), 1);
    orvenTest::renderComponent (*page);
    EXPECT_EQ (keys.probes.load(), 1);
    EXPECT_EQ (keys.loads.load(), 0);
}

TEST_F (SettingsPageTest, LayoutInTheContentAreaOfTheDefaultWindow)
{
    page->setVisible (true);
    click (*findTextButton (*page, utf8 ("Show Advanced \xe2\x96\xbc")));

    using R = juce::Rectangle<int>;
    // With the advanced section shown the page is taller than the default window's content area: it scrolls, and its
    // column, 400 wide, is centred in 940 - 48 less the scroll bar: x = 24 + 242.
    const std::pair<juce::String, R> expected[] = {
        {"SAVE KEY", R (266, 84, 128, 28)},
        {"TEST", R (402, 84, 128, 28)},
        {"DELETE", R (538, 84, 128, 28)},
        {"Reset to Default", R (266, 266, 130, 26)},
        // Four Vault buttons share the column: (400 - 3 gaps of 8) / 4 each.
        {"Open Vault", R (266, 388, 94, 26)},
        {utf8 ("Change\xe2\x80\xa6"), R (368, 388, 94, 26)},
        {"Reset to default", R (470, 388, 94, 26)},
        {"Verify Vault", R (572, 388, 94, 26)},
        // Import from folder… has no room beside them in the column: a row of its own.
        {utf8 ("Import from folder\xe2\x80\xa6"), R (266, 422, 165, 26)},
        {utf8 ("Hide Advanced \xe2\x96\xb2"), R (266, 476, 160, 26)},
        {"Clear All Cache", R (266, 550, 130, 26)},
        {"Check for Updates Manually", R (404, 550, 200, 26)},
    };
    for (const auto& [caption, bounds] : expected)
    {
        EXPECT_EQ (button (caption).getBounds(), bounds) << caption;
    }

    EXPECT_EQ (findTitled (*page, "OpenAI API key")->getBounds(), R (266, 46, 400, 30));
    EXPECT_EQ (findTitled (*page, "OpenAI API key status")->getBounds(), R (266, 118, 400, 18));
    EXPECT_EQ (findTitled (*page, "OpenAI billing notice")->getBounds(), R (266, 152, 400, 32));
    EXPECT_EQ (manifestEditor().getBounds(), R (266, 228, 400, 30));
    EXPECT_EQ (findChild<juce::ToggleButton> (*page)->getBounds(), R (266, 514, 400, 24));

    keepRender (renderComponent (*page), "settings-940x574-advanced");
    click (button (utf8 ("Hide Advanced \xe2\x96\xb2")));
    EXPECT_FALSE (button ("Clear All Cache").isVisible());
    keepRender (renderComponent (*page), "settings-940x574");
    keepRender (renderComponent (*page, 740, 454), "settings-740x454-minimum-window");

    // The content area of the smallest window is shorter than the rows: they keep their sizes and the page scrolls,
    // its column centred beside the scroll bar. Import from folder… keeps its row under the Vault's buttons.
    auto* viewport = findChild<juce::Viewport> (*page);
    ASSERT_NE (viewport, nullptr);
    EXPECT_TRUE (viewport->canScrollVertically());
    const auto thickness = viewport->getScrollBarThickness();
    const auto columnX = 24 + (740 - thickness - 48 - 400) / 2;
    EXPECT_EQ (button (utf8 ("Import from folder\xe2\x80\xa6")).getBounds(), R (columnX, 422, 165, 26));
    EXPECT_EQ (button (utf8 ("Show Advanced \xe2\x96\xbc")).getBounds(), R (columnX, 476, 160, 26));
    EXPECT_EQ (viewport->getViewedComponent()->getHeight(), 476 + 26 + 24);
    click (button (utf8 ("Show Advanced \xe2\x96\xbc")));
    // The download speed limit closes the advanced section, under its buttons.
    const auto* speedLimit = findTitled (*page, "Download speed limit in MB/s");
    ASSERT_NE (speedLimit, nullptr);
    EXPECT_EQ (speedLimit->getY(), button ("Check for Updates Manually").getBottom() + 12);
    EXPECT_EQ (speedLimit->getBottom() + 24, viewport->getViewedComponent()->getHeight());
    viewport->setViewPosition (0, viewport->getViewedComponent()->getHeight());
    keepRender (renderComponent (*page), "settings-740x454-advanced-scrolled");
    click (button (utf8 ("Hide Advanced \xe2\x96\xb2")));

    // Where the rows fit, nothing scrolls.
    page->setSize (940, 574);
    EXPECT_FALSE (viewport->canScrollVertically());

    // Narrower than the column: the column is the inset width, the "at most" widths stay.
    page->setSize (300, 574);
    EXPECT_EQ (findTitled (*page, "OpenAI API key")->getBounds(), R (24, 46, 252, 30));
    EXPECT_EQ (button ("SAVE KEY").getBounds(), R (24, 84, 78, 28));
    EXPECT_EQ (button ("DELETE").getBounds(), R (24 + 2 * 86, 84, 252 - 2 * 86, 28));
    EXPECT_EQ (button ("Reset to Default").getWidth(), 130);
}

// No row is wider than the page's column at the smallest, the opening and a large window, with the advanced section
// shown: every control's row spans at most the column.
TEST_F (SettingsPageTest, NoRowIsWiderThanTheColumnAtAnyWindowSize)
{
    page->setVisible (true);
    click (*findTextButton (*page, utf8 ("Show Advanced \xe2\x96\xbc")));
    page->showUpdateCheckResult (utf8 ("Catalogue up to date \xc2\xb7 checked 23:41"));
    auto* viewport = findChild<juce::Viewport> (*page);
    ASSERT_NE (viewport, nullptr);

    for (const auto& [width, height, name] :
         {std::tuple<int, int, const char*>{740, 454, "minimum"}, {940, 574, "default"}, {1400, 860, "large"}})
    {
        SCOPED_TRACE (name);
        page->setSize (width, height);
        auto* content = viewport->getViewedComponent();
        const auto columnWidth = std::min (400, content->getWidth() - 48);
        const auto left = 24 + (content->getWidth() - 48 - columnWidth) / 2;

        std::map<int, std::pair<int, int>> rows; // y -> leftmost x, rightmost edge
        for (auto* child : content->getChildren())
        {
            if (!child->isVisible())
                continue;
            auto& row = rows.try_emplace (child->getY(), child->getX(), child->getRight()).first->second;
            row = {std::min (row.first, child->getX()), std::max (row.second, child->getRight())};
        }
        for (const auto& [y, span] : rows)
        {
            EXPECT_GE (span.first, left) << "row at y " << y;
            EXPECT_LE (span.second, left + columnWidth) << "row at y " << y;
        }
        keepRender (renderComponent (*page), juce::String ("settings-advanced-") + name + "-" + juce::String (width) +
                                                 "x" + juce::String (height));
    }
}

TEST_F (SettingsPageTest, ManifestUrlCommitResetAndRestore)
{
    auto& editor = manifestEditor();
    auto& reset = button ("Reset to Default");
    EXPECT_EQ (editor.getText(), HubSettings::defaultManifestUrl);
    EXPECT_FALSE (reset.isEnabled());
    EXPECT_EQ (reset.getTooltip(), "Already using the default manifest URL");

    // Typed with padding, then the focus moves away: stored trimmed, Reset comes on.
    type (editor, "  https://mirror.orven.example/manifest.json \t");
    editor.focusLost (juce::Component::focusChangedByMouseClick);
    flushMessages(); // the editor reports its focus loss through a posted message
    EXPECT_EQ (savedSettings().getManifestUrl(), "https://mirror.orven.example/manifest.json");
    EXPECT_TRUE (reset.isEnabled());
    EXPECT_EQ (reset.getTooltip(), "");
    EXPECT_EQ (settingsChanges, 1);

    // Return with the same URL changes nothing.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    flushMessages();
    EXPECT_EQ (settingsChanges, 1);

    // An emptied editor gets the stored URL back on Return; nothing is stored.
    type (editor, "   ");
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    flushMessages();
    EXPECT_EQ (editor.getText(), "https://mirror.orven.example/manifest.json");
    EXPECT_EQ (savedSettings().getManifestUrl(), "https://mirror.orven.example/manifest.json");
    EXPECT_EQ (settingsChanges, 1);

    // Reset: the default again, the button off with its tooltip.
    click (reset);
    EXPECT_EQ (editor.getText(), HubSettings::defaultManifestUrl);
    EXPECT_TRUE (savedSettings().isManifestUrlDefault());
    EXPECT_FALSE (reset.isEnabled());
    EXPECT_EQ (reset.getTooltip(), "Already using the default manifest URL");
    EXPECT_EQ (settingsChanges, 2);
}

TEST_F (SettingsPageTest, ARefusedUrlStaysWithItsReasonAndReturnAppliesAWaitingChange)
{
    auto& editor = manifestEditor();
    int applied = 0;
    page->onApplyManifestUrl = [&] { ++applied; };
    page->setAppliedManifestUrl (HubSettings::defaultManifestUrl);
    EXPECT_EQ (page->getManifestNoteText(), "") << "nothing waits: no note";

    // Not a URL: kept in the field for mending, not stored, the reason beside it; no refresh.
    type (editor, "not a url at all");
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    flushMessages();
    EXPECT_EQ (editor.getText(), "not a url at all");
    EXPECT_TRUE (savedSettings().isManifestUrlDefault());
    EXPECT_EQ (page->getManifestNoteText(), "Not saved: this is not a URL (a catalogue URL starts with https://).");
    EXPECT_EQ (applied, 0);
    EXPECT_EQ (settingsChanges, 0);

    // Leaving the field with a plain-http URL: the same, with its own reason.
    type (editor, "http://mirror.orven.example/manifest.json");
    editor.focusLost (juce::Component::focusChangedByMouseClick);
    flushMessages();
    EXPECT_EQ (editor.getText(), "http://mirror.orven.example/manifest.json");
    EXPECT_TRUE (savedSettings().isManifestUrlDefault());
    EXPECT_TRUE (page->getManifestNoteText().startsWith ("Not saved: only an https:// URL is used"));
    keepRender (renderComponent (*page), "settings-940x574-url-refused");

    // An https URL left by the focus: stored, and it waits for the next refresh.
    type (editor, "https://mirror.orven.example/manifest.json");
    editor.focusLost (juce::Component::focusChangedByMouseClick);
    flushMessages();
    EXPECT_EQ (savedSettings().getManifestUrl(), "https://mirror.orven.example/manifest.json");
    EXPECT_EQ (page->getManifestNoteText(), utf8 ("\xe2\x9a\xa0 Applied on the next manifest refresh"));
    EXPECT_EQ (applied, 0);

    // Return applies the waiting change; once the refresh has used it, the note goes.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    flushMessages();
    EXPECT_EQ (applied, 1);
    page->setAppliedManifestUrl ("https://mirror.orven.example/manifest.json");
    EXPECT_EQ (page->getManifestNoteText(), "");
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    flushMessages();
    EXPECT_EQ (applied, 1) << "a URL in force is not fetched again by Return";

    // The manual check ends with its one line.
    page->onCheckForUpdates = [] {};
    click (button (utf8 ("Show Advanced \xe2\x96\xbc")));
    click (button ("Check for Updates Manually"));
    EXPECT_EQ (page->getUpdateCheckText(), utf8 ("Checking the catalogue\xe2\x80\xa6"));
    page->showUpdateCheckResult (utf8 ("Catalogue up to date \xc2\xb7 checked 23:41"));
    EXPECT_EQ (page->getUpdateCheckText(), utf8 ("Catalogue up to date \xc2\xb7 checked 23:41"));
}

TEST_F (SettingsPageTest, AdvancedControlsAndOwnerCallbacks)
{
    int openVault = 0, clearCache = 0, checkUpdates = 0;

    // Unset callbacks are not called.
    click (button ("Open Vault"));

    page->onOpenVault = [&] { ++openVault; };
    page->onClearCache = [&] { ++clearCache; };
    page->onCheckForUpdates = [&] { ++checkUpdates; };

    click (button ("Open Vault"));
    click (button (utf8 ("Show Advanced \xe2\x96\xbc")));
    auto* startupSwitch = findChild<juce::ToggleButton> (*page);
    ASSERT_TRUE (startupSwitch->isVisible());
    EXPECT_EQ (startupSwitch->getButtonText(), "Clear Manifest Cache on Startup");
    EXPECT_FALSE (startupSwitch->getToggleState());
    EXPECT_EQ (button ("Clear All Cache").getTooltip(), "Deletes the cached manifest. The Vault is never touched.");

    click (*startupSwitch);
    EXPECT_TRUE (savedSettings().shouldClearManifestCacheOnStartup());
    EXPECT_EQ (settingsChanges, 1);
    click (*startupSwitch);
    EXPECT_FALSE (savedSettings().shouldClearManifestCacheOnStartup());
    EXPECT_EQ (settingsChanges, 2);

    click (button ("Clear All Cache"));
    click (button ("Check for Updates Manually"));
    EXPECT_EQ (openVault, 1);
    EXPECT_EQ (clearCache, 1);
    EXPECT_EQ (checkUpdates, 1);
    EXPECT_EQ (settingsChanges, 2) << "clearing the cache and checking for updates change no setting";
}

TEST_F (SettingsPageTest, ARefusedKeyStaysInTheFieldAndDeleteAsksFirst)
{
    auto& editor = *dynamic_cast<juce::TextEditor*> (findTitled (*page, "OpenAI API key"));
    auto& status = *dynamic_cast<juce::Label*> (findTitled (*page, "OpenAI API key status"));

    // Refused for a character the key format does not allow: the pasted text stays, the reason beside it.
    type (editor, "sk-abc def");
    click (button ("SAVE KEY"));
    EXPECT_EQ (editor.getText(), "sk-abc def");
    EXPECT_TRUE (status.getText().isNotEmpty());
    EXPECT_NE (status.getText(), "Key saved securely. Select TEST to verify API access.");
    EXPECT_FALSE (keys.hasOpenAiKey());

    // Accepted: the field is emptied, as before.
    type (editor, "sk-abcdef0123456789");
    click (button ("SAVE KEY"));
    EXPECT_EQ (editor.getText(), "");
    ASSERT_TRUE (keys.hasOpenAiKey());
    ASSERT_TRUE (button ("DELETE").isEnabled());

    // DELETE asks; Cancel keeps the key, Delete removes it.
    juce::StringArray asked;
    std::function<void (bool)> answer;
    page->dialogs.askOkCancel = [&] (const juce::String& title, const juce::String& message, const juce::String& ok,
                                     const juce::String& cancel, std::function<void (bool)> onClosed)
    {
        asked.add (title + " | " + message + " | " + ok + " | " + cancel);
        answer = std::move (onClosed);
    };
    click (button ("DELETE"));
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0], "Delete API Key | Delete the OpenAI API key stored in Test memory?\n\nThe DAW's AI "
                         "features stop working until you save a key again. | Delete | Cancel");
    std::exchange (answer, nullptr) (false);
    EXPECT_TRUE (keys.hasOpenAiKey());

    click (button ("DELETE"));
    ASSERT_EQ (asked.size(), 2);
    std::exchange (answer, nullptr) (true);
    EXPECT_FALSE (keys.hasOpenAiKey());
    EXPECT_EQ (status.getText(), "OpenAI API key deleted from ORVEN Hub.");
}

TEST_F (SettingsPageTest, DesktopNotificationsSwitchBesideTheAdvancedToggle)
{
    page->setVisible (true);
    auto* notifications = findChild<juce::ToggleButton> (*page, [] (juce::ToggleButton& b)
                                                         { return b.getButtonText() == "Desktop Notifications"; });
    ASSERT_NE (notifications, nullptr);
    EXPECT_TRUE (notifications->isVisible()) << "not an advanced setting";
    EXPECT_TRUE (notifications->getToggleState()) << "on until switched off";

    auto* advanced = findTextButton (*page, utf8 ("Show Advanced \xe2\x96\xbc"));
    ASSERT_NE (advanced, nullptr);
    EXPECT_EQ (notifications->getY(), advanced->getY());
    EXPECT_EQ (notifications->getX(), advanced->getRight() + 8);
    EXPECT_FALSE (notifications->getBounds().intersects (advanced->getBounds()));

    click (*notifications);
    EXPECT_FALSE (savedSettings().areDesktopNotificationsOn());
    EXPECT_EQ (settingsChanges, 1);
}

TEST_F (SettingsPageTest, VerifyVaultShowsProgressThenTheOwnersAnswer)
{
    std::vector<SettingsPage::VaultCheckDone> checks;
    std::vector<std::pair<juce::String, SettingsPage::VaultCopyDeleted>> deletions;
    page->onVerifyVault = [&checks] (SettingsPage::VaultCheckDone done) { checks.push_back (std::move (done)); };
    page->onDeleteVaultCopy = [&deletions] (const juce::String& id, SettingsPage::VaultCopyDeleted done)
    { deletions.emplace_back (id, std::move (done)); };
    page->productDisplayName = [] (const juce::String& id) { return id == "orven-daw" ? "ORVEN DAW" : ""; };

    auto& verify = button ("Verify Vault");
    click (verify);
    ASSERT_EQ (checks.size(), 1u);
    EXPECT_FALSE (verify.isEnabled()) << "one check at a time";
    ASSERT_NE (findLabel (*page, utf8 ("Checking the installers in the Vault\xe2\x80\xa6")), nullptr);
    const auto toggleWhileChecking = button (utf8 ("Show Advanced \xe2\x96\xbc")).getY();
    EXPECT_GT (toggleWhileChecking, 442) << "the status line pushes the advanced toggle down";

    checks[0](true, {});
    EXPECT_TRUE (verify.isEnabled());
    auto* status = findLabel (*page, "All installers in the Vault match their records.");
    ASSERT_NE (status, nullptr);
    EXPECT_EQ (status->findColour (juce::Label::textColourId), HubLookAndFeel::success);

    // Nothing in the Vault: a check that finds nothing wrong says so, not that all match.
    page->isVaultEmpty = [] { return true; };
    click (verify);
    checks.back() (true, {});
    EXPECT_NE (findLabel (*page, "The Vault is empty."), nullptr);
    page->isVaultEmpty = nullptr;
    checks.erase (checks.begin() + 1);

    // A second answer to a finished check changes nothing.
    checks[0](false, {"orven-daw"});
    EXPECT_EQ (findTextButton (*page, "Delete Copy"), nullptr);

    // Two products do not match: each listed once, by name where the owner knows one.
    click (verify);
    ASSERT_EQ (checks.size(), 2u);
    checks[1](false, {"orven-daw", "synth-pack", "orven-daw"});
    EXPECT_NE (findLabel (*page, "Installers that do not match their records:"), nullptr);
    EXPECT_NE (findLabel (*page, "ORVEN DAW"), nullptr);
    EXPECT_NE (findLabel (*page, "synth-pack"), nullptr);
    keepRender (renderComponent (*page), "settings-940x574-vault-mismatch");

    auto* dawDelete = findChild<juce::TextButton> (*page, [] (juce::TextButton& b)
                                                   { return b.getTitle() == "Delete the Vault copy of ORVEN DAW"; });
    ASSERT_NE (dawDelete, nullptr);
    EXPECT_TRUE (deletions.empty()) << "nothing is deleted without a click";

    // A deletion that fails keeps the row and says so; one that succeeds removes the row.
    click (*dawDelete);
    ASSERT_EQ (deletions.size(), 1u);
    EXPECT_EQ (deletions[0].first, "orven-daw");
    EXPECT_FALSE (dawDelete->isEnabled());
    deletions[0].second (false);
    EXPECT_TRUE (dawDelete->isEnabled());
    EXPECT_NE (findLabel (*page, "The Vault copy of ORVEN DAW could not be deleted."), nullptr);

    click (*dawDelete);
    ASSERT_EQ (deletions.size(), 2u);
    deletions[1].second (true);
    EXPECT_EQ (findLabel (*page, "ORVEN DAW"), nullptr);
    EXPECT_NE (findLabel (*page, "synth-pack"), nullptr);

    click (*findTextButton (*page, "Delete Copy"));
    ASSERT_EQ (deletions.size(), 3u);
    EXPECT_EQ (deletions[2].first, "synth-pack");
    deletions[2].second (true);
    EXPECT_EQ (findTextButton (*page, "Delete Copy"), nullptr);
    EXPECT_NE (findLabel (*page, "The installers that did not match were deleted from the Vault."), nullptr);
    deletions[1].second (true); // a repeated answer finds no row

    // An answer that lists nothing yet is not "all ok" is not reported as a pass.
    click (verify);
    checks[2](false, {});
    EXPECT_NE (findLabel (*page, "The Vault could not be checked."), nullptr);

    // Answers that arrive after the page has gone do nothing.
    click (verify);
    checks[3](false, {"drum-pack"});
    click (*findTextButton (*page, "Delete Copy"));
    ASSERT_EQ (deletions.size(), 4u);
    click (verify);
    ASSERT_EQ (checks.size(), 5u);
    page.reset();
    checks[4](false, {"orven-daw"});
    deletions[3].second (true);
}

TEST_F (SettingsPageTest, VerifyVaultAgainstTheVaultListsOnlyTheTamperedInstallerAndDeletesOnlyIt)
{
    VaultService vault;
    const juce::String url = "https://downloads.orven.example/downloads/Installer.dmg";
    std::map<juce::String, juce::File> folders;
    juce::File tampered;
    for (const auto& [id, seed] :
         {std::pair<juce::String, juce::uint32>{"orven-daw", 1}, {"synth-pack", 2}, {"drum-pack", 3}})
    {
        const auto bytes = makeInstallerBytes (4096 + 100 * seed, seed);
        auto product = makeProduct (id, "1.0.0", url, bytes);
        product.name = "Product " + id;
        const auto folder = vault.getVaultDirectory().getChildFile (id);
        ASSERT_TRUE (folder.createDirectory());
        const auto installer = folder.getChildFile ("Installer.dmg");
        ASSERT_TRUE (installer.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), product, "mac", installer));
        folders[id] = folder;
        if (id == "synth-pack")
            tampered = installer;
    }

    // One changed byte, same size.
    juce::MemoryBlock changed;
    tampered.loadFileAsData (changed);
    static_cast<char*> (changed.getData())[1000] ^= 0x20;
    ASSERT_TRUE (tampered.replaceWithData (changed.getData(), changed.getSize()));

    // Wired as the owner wires it.
    page->onVerifyVault = [&vault] (SettingsPage::VaultCheckDone done)
    { vault.verifyVaultIntegrity (std::move (done)); };
    page->onDeleteVaultCopy = [&vault] (const juce::String& id, SettingsPage::VaultCopyDeleted done)
    {
        vault.deleteFromVault (id);
        done (!vault.getVaultDirectory().getChildFile (id).exists());
    };
    page->productDisplayName = [&vault] (const juce::String& id)
    {
        for (const auto& instance : vault.getVaultedProducts())
            if (instance.product.id == id)
                return instance.product.name;
        return juce::String();
    };

    click (button ("Verify Vault"));
    ASSERT_TRUE (pumpUntil ([this] { return button ("Verify Vault").isEnabled(); }));
    EXPECT_NE (findLabel (*page, "Installers that do not match their records:"), nullptr);
    auto* row = findLabel (*page, "Product synth-pack");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (findLabel (*page, "Product orven-daw"), nullptr);
    EXPECT_EQ (findLabel (*page, "Product drum-pack"), nullptr);

    auto* deleteButton = findTextButton (*page, "Delete Copy");
    ASSERT_NE (deleteButton, nullptr);
    EXPECT_EQ (deleteButton->getParentComponent(), row->getParentComponent());
    EXPECT_TRUE (folders["synth-pack"].isDirectory()) << "listing deletes nothing";
    click (*deleteButton);
    EXPECT_FALSE (folders["synth-pack"].exists());
    EXPECT_TRUE (folders["orven-daw"].getChildFile ("vault.json").existsAsFile());
    EXPECT_TRUE (folders["drum-pack"].getChildFile ("Installer.dmg").existsAsFile());
    EXPECT_NE (findLabel (*page, "The installers that did not match were deleted from the Vault."), nullptr);

    click (button ("Verify Vault"));
    ASSERT_TRUE (pumpUntil ([this] { return button ("Verify Vault").isEnabled(); }));
    EXPECT_NE (findLabel (*page, "All installers in the Vault match their records."), nullptr);
}
//==============================================================================
/** A vault that takes two seconds over every question, as a keyring waiting to be unlocked does. */
class SlowKeyStore final : public HubCredentialStore
{
public:
    explicit SlowKeyStore (bool hasKey)
        : stored (hasKey)
    {
    }

    bool storeOpenAiKey (const juce::String&, juce::String&) override { return false; }
    bool loadOpenAiKey (juce::MemoryBlock&, juce::String&) override { return false; }
    bool deleteOpenAiKey (juce::String&) override { return false; }
    bool hasOpenAiKey() override
    {
        juce::Thread::sleep (2000);
        return stored;
    }
    juce::String backendName() const override { return "Slow vault"; }

private:
    const bool stored;
};

/** Counts its ticks and the longest wait between two of them. */
class TickCounter : public juce::Timer
{
public:
    TickCounter()
        : last (juce::Time::getMillisecondCounterHiRes())
    {
        startTimer (20);
    }
    ~TickCounter() override { stopTimer(); }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestGapMs = juce::jmax (longestGapMs, now - last);
        last = now;
        ++ticks;
    }

    int ticks = 0;
    double longestGapMs = 0.0;

private:
    double last;
};

TEST (SettingsPageSlowVault, StaysResponsiveWhileTheVaultAnswersThenShowsTheStatus)
{
    orvenTest::ScopedTempHome home;
    HubLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    for (const bool hasKey : {false, true})
    {
        auto store = std::make_shared<SlowKeyStore> (hasKey);
        HubSettings settings;
        HubOpenAiClient client (*store);
        ApiKeyController keys (store, client);
        SettingsPage page (settings, keys);
        page.setSize (940, 574);
        auto& deleteButton = *findTextButton (page, "DELETE");
        auto& status = *dynamic_cast<juce::Label*> (findTitled (page, "OpenAI API key status"));

        const auto shownAt = juce::Time::getMillisecondCounterHiRes();
        page.setVisible (true);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - shownAt, 500.0)
            << "showing the page waited for the vault";
        EXPECT_TRUE (page.isCheckingKeyStatus());
        EXPECT_EQ (status.getText(), utf8 ("Checking the credential vault\xe2\x80\xa6"));
        EXPECT_FALSE (deleteButton.isEnabled());

        TickCounter timer;
        ASSERT_TRUE (pumpUntil ([&page] { return !page.isCheckingKeyStatus(); }, 15000));
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - shownAt, 1900.0);
        EXPECT_GE (timer.ticks, 40) << "the message loop stalled while the vault was asked";
        EXPECT_LT (timer.longestGapMs, 500.0);

        EXPECT_EQ (deleteButton.isEnabled(), hasKey);
        auto& editor = *dynamic_cast<juce::TextEditor*> (findTitled (page, "OpenAI API key"));
        if (hasKey)
        {
            EXPECT_EQ (editor.getTextToShowWhenEmpty(),
                       utf8 ("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 stored \xe2\x80\x94 enter a new key to "
                             "replace"));
            EXPECT_NE (status.getText(), utf8 ("Checking the credential vault\xe2\x80\xa6"));
        }
        else
        {
            EXPECT_EQ (status.getText(), "No API key stored in ORVEN Hub.");
            EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Paste an OpenAI API key");
        }
    }

    // A page that goes while the vault is still being asked: the answer reaches nothing, and the store lives on
    // until the question is answered.
    {
        auto store = std::make_shared<SlowKeyStore> (true);
        HubSettings settings;
        HubOpenAiClient client (*store);
        {
            ApiKeyController keys (store, client);
            SettingsPage page (settings, keys);
            page.setVisible (true);
        }
        EXPECT_GT (store.use_count(), 1) << "the check in flight keeps the store";
        ASSERT_TRUE (pumpUntil ([&store] { return store.use_count() == 1; }, 15000));
        orvenTest::pumpFor (50);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

namespace
{
class SettingsPagePolicyTest : public SettingsPageTest
{
};

TEST_F (SettingsPagePolicyTest, KeysSetByTheAdministratorAreShownAndCannotBeChanged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a machine policy is a file owned by root";

    const auto policyFile = tempRoot().getChildFile ("etc/orven-hub/policy.json");
    policyFile.getParentDirectory().createDirectory();
    policyFile.replaceWithText (R"({"manifestUrl": "https://cache.studio.example/manifest.json",)"
                                R"( "vaultDirectory": ")" +
                                tempRoot().getChildFile ("studio-vault").getFullPathName() + R"("})");
    ::setenv ("ORVEN_HUB_POLICY", policyFile.getFullPathName().toRawUTF8(), 1);

    page.reset();
    settings = std::make_unique<HubSettings>();
    ::unsetenv ("ORVEN_HUB_POLICY");
    page = std::make_unique<SettingsPage> (*settings, *keyController);
    page->setVaultState (settings->getVaultDirectory().getFullPathName(), false, false);
    page->setSize (940, 574);

    auto& editor = manifestEditor();
    EXPECT_EQ (editor.getText(), "https://cache.studio.example/manifest.json");
    EXPECT_FALSE (editor.isEnabled());
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_FALSE (button ("Reset to Default").isEnabled());
    EXPECT_EQ (button ("Reset to Default").getTooltip(), "Set by your administrator");

    auto* note =
        findChild<juce::Label> (*page, [] (juce::Label& l) { return l.getText() == "Set by your administrator"; });
    ASSERT_NE (note, nullptr) << "the manifest section says who set the URL";
    EXPECT_TRUE (note->isVisible());
    EXPECT_FALSE (note->getBounds().isEmpty());

    // The Vault's folder: where the administrator put it, with no way to move it from here.
    for (const auto* caption : {"Change\xe2\x80\xa6", "Reset to default"})
    {
        auto& vaultButton = button (utf8 (caption));
        EXPECT_FALSE (vaultButton.isEnabled()) << caption;
        EXPECT_EQ (vaultButton.getTooltip(), "Set by your administrator") << caption;
    }

    keepRender (renderComponent (*page), "settings-940x574-set-by-administrator");
}
} // namespace
