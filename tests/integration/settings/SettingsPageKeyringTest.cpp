// The settings page's API key section on the store the hub really uses on Linux, the Secret Service of a private
// GNOME Keyring (keyring-run), with key tests going over real HTTPS to the OpenAI mock (netns-run).

#include "ui/HubLookAndFeel.h"
#include "ui/SettingsPage.h"

#include "app/HubPaths.h"

#include "support/CapturingLogger.h"
#include "support/MessagePump.h"
#include "support/OpenAiMock.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"
#include "support/UiDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace
{
using namespace orvenTest;

const juce::String storedKey = "sk-settings_Stored.Key-0123456789";
const juce::String enteredKey = "sk-settings_Entered.Key-9876543210";

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

OpenAiMock::Response delayed (OpenAiMock::Response response, int milliseconds)
{
    response.delayMs = milliseconds;
    return response;
}

/** The Secret Service store, counting the questions asked of it from the page's side. */
class CountingStore final : public HubCredentialStore
{
public:
    explicit CountingStore (std::unique_ptr<HubCredentialStore> realStore)
        : real (std::move (realStore))
    {
    }

    bool storeOpenAiKey (const juce::String& key, juce::String& error) override
    {
        return real->storeOpenAiKey (key, error);
    }
    bool loadOpenAiKey (juce::MemoryBlock& out, juce::String& error) override
    {
        return real->loadOpenAiKey (out, error);
    }
    bool deleteOpenAiKey (juce::String& error) override { return real->deleteOpenAiKey (error); }
    bool hasOpenAiKey() override
    {
        ++probes;
        return real->hasOpenAiKey();
    }
    juce::String backendName() const override { return real->backendName(); }

    std::atomic<int> probes{0};

private:
    std::unique_ptr<HubCredentialStore> real;
};

/** Every file below the folder whose bytes contain the text. */
juce::StringArray filesContaining (const juce::File& folder, const juce::String& text)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        if (entry.getFile().loadFileAsData (bytes) && bytes.toString().contains (text))
            found.add (entry.getFile().getFullPathName());
    }
    return found;
}

class SettingsPageKeyringTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // The keyring's own files live in keyring-run's home, which the temporary home replaces for the test.
        keyringHome = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        TempHomeTest::SetUp();
        ORVEN_REQUIRE_TESTWORLD();
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());

        mock = std::make_unique<OpenAiMock>();
        ASSERT_TRUE (mock->isRunning()) << mock->folder().getChildFile ("server.log").loadFileAsString();

        store = std::make_shared<CountingStore> (HubCredentialStore::create());
        ASSERT_EQ (store->backendName(), "Secret Service");
        juce::String error;
        ASSERT_TRUE (store->deleteOpenAiKey (error)) << error;

        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        settings = std::make_unique<HubSettings>();
        client = std::make_unique<HubOpenAiClient> (*store);
        keyController = std::make_unique<ApiKeyController> (store, *client);
        page = std::make_unique<SettingsPage> (*settings, *keyController);
        page->setSize (940, 574);
        page->setVisible (true);
        ASSERT_TRUE (keyStatusArrived (*page));
    }

    void TearDown() override
    {
        page.reset();
        client.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        // No key in any log line, nor in any file of the hub or of the keyring (which keeps it encrypted), while the
        // last one is still stored. The mock records the requests it received, Authorization headers included; it
        // goes first.
        mock.reset();
        for (const auto& key : {storedKey, enteredKey})
        {
            for (const auto& line : logger.lines())
            {
                EXPECT_FALSE (line.contains (key)) << "a key reached the log: " << line;
            }
            EXPECT_EQ (filesContaining (tempRoot(), key), juce::StringArray());
            if (keyringHome.isDirectory())
            {
                EXPECT_EQ (filesContaining (keyringHome, key), juce::StringArray());
            }
        }

        if (store != nullptr)
        {
            juce::String error;
            store->deleteOpenAiKey (error);
        }
        TempHomeTest::TearDown();
    }

    juce::TextButton& button (const juce::String& caption) { return *findTextButton (*page, caption); }
    juce::TextEditor& keyEditor() { return *dynamic_cast<juce::TextEditor*> (findTitled (*page, "OpenAI API key")); }
    juce::String status()
    {
        return dynamic_cast<juce::Label*> (findTitled (*page, "OpenAI API key status"))->getText();
    }

    juce::String keyInTheVault()
    {
        juce::MemoryBlock bytes;
        juce::String error;
        if (!store->loadOpenAiKey (bytes, error))
            return "<none: " + error + ">";
        auto key = bytes.toString();
        HubCredentialStore::wipe (bytes);
        return key;
    }

    void typeKey (const juce::String& text) { keyEditor().insertTextAtCaret (text); }

    /** The field is empty, and its undo history cannot bring the typed key back. */
    void expectFieldCleared()
    {
        EXPECT_EQ (keyEditor().getText(), "");
        keyEditor().undo();
        EXPECT_EQ (keyEditor().getText(), "");
    }

    /** The vault is asked off the message thread: waits for the page's answer. */
    static bool keyStatusArrived (SettingsPage& p)
    {
        return pumpUntil ([&p] { return !p.isCheckingKeyStatus(); }, 20000);
    }

    /** Presses TEST and waits for the answer to arrive, and for the key status asked after it. */
    void testAndWait()
    {
        click (button ("TEST"));
        EXPECT_TRUE (pumpUntil ([this] { return button ("TEST").isEnabled(); }, 40000));
        EXPECT_TRUE (keyStatusArrived (*page));
    }

    CapturingLogger logger;
    juce::File keyringHome;
    std::unique_ptr<OpenAiMock> mock;
    std::shared_ptr<CountingStore> store;
    HubLookAndFeel lookAndFeel;
    std::unique_ptr<HubSettings> settings;
    std::unique_ptr<HubOpenAiClient> client;
    std::unique_ptr<ApiKeyController> keyController;
    std::unique_ptr<SettingsPage> page;
};

TEST_F (SettingsPageKeyringTest, SaveAndDeleteFollowTheVault)
{
    // Nothing stored: the status, the prompt and DELETE say so.
    EXPECT_EQ (status(), "No API key stored in ORVEN Hub.");
    EXPECT_EQ (keyEditor().getTextToShowWhenEmpty(), "Paste an OpenAI API key");
    EXPECT_FALSE (button ("DELETE").isEnabled());
    EXPECT_NE (findLabel (*page, utf8 ("Storage: Secret Service \xc2\xb7 Model: gpt-5.6-terra")), nullptr);

    // Only spaces: refused before the vault is asked, field cleared.
    typeKey ("    ");
    click (button ("SAVE KEY"));
    EXPECT_EQ (status(), "Enter an API key before saving.");
    EXPECT_FALSE (store->hasOpenAiKey());
    expectFieldCleared();

    // A key the vault refuses: its message as it stands, and the key left in the field to be corrected.
    typeKey ("sk-has a space");
    click (button ("SAVE KEY"));
    EXPECT_EQ (status(), "The API key contains an unsupported character or size.");
    EXPECT_FALSE (store->hasOpenAiKey());
    EXPECT_EQ (keyEditor().getText(), "sk-has a space");
    keyEditor().setText ({}, false);

    // A padded key is stored trimmed.
    typeKey ("  " + storedKey + " ");
    click (button ("SAVE KEY"));
    EXPECT_EQ (status(), "Key saved securely. Select TEST to verify API access.");
    EXPECT_EQ (keyInTheVault(), storedKey);
    EXPECT_TRUE (button ("DELETE").isEnabled());
    EXPECT_EQ (
        keyEditor().getTextToShowWhenEmpty(),
        utf8 ("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 stored \xe2\x80\x94 enter a new key to replace"));
    expectFieldCleared();

    // Shown again later: a stored key leaves the status as it was.
    page->setVisible (false);
    page->setVisible (true);
    ASSERT_TRUE (keyStatusArrived (*page));
    EXPECT_EQ (status(), "Key saved securely. Select TEST to verify API access.");
    EXPECT_TRUE (button ("DELETE").isEnabled());

    // A page built afresh with a key stored: DELETE on, and the status says a key is stored instead of sending the
    // user to the page they are on.
    SettingsPage another (*settings, *keyController);
    another.setVisible (true);
    ASSERT_TRUE (keyStatusArrived (another));
    EXPECT_TRUE (findTextButton (another, "DELETE")->isEnabled());
    EXPECT_NE (findLabel (another, "Key stored. Select TEST to verify API access."), nullptr);
    EXPECT_EQ (findLabel (another, "Open Settings to check ORVEN Hub AI status."), nullptr);

    click (button ("DELETE"));
    EXPECT_EQ (status(), "OpenAI API key deleted from ORVEN Hub.");
    EXPECT_FALSE (store->hasOpenAiKey());
    EXPECT_FALSE (button ("DELETE").isEnabled());
    EXPECT_EQ (keyEditor().getTextToShowWhenEmpty(), "Paste an OpenAI API key");
    EXPECT_TRUE (mock->requests().empty()) << "saving and deleting never reach OpenAI";
}

TEST_F (SettingsPageKeyringTest, TestUsesTheEnteredKeyOrElseTheStoredOne)
{
    juce::String error;
    ASSERT_TRUE (store->storeOpenAiKey (storedKey, error)) << error;
    page->setVisible (false);
    page->setVisible (true);
    ASSERT_TRUE (keyStatusArrived (*page));

    // An entered key is tested, not stored. While the test runs every key control is off.
    mock->script (delayed (OpenAiMock::Response::outputText ("OK"), 600));
    typeKey (enteredKey);
    click (button ("TEST"));
    EXPECT_EQ (status(), utf8 ("Testing OpenAI API access\xe2\x80\xa6"));
    for (const auto* caption : {"SAVE KEY", "TEST", "DELETE"})
    {
        EXPECT_FALSE (button (caption).isEnabled()) << caption;
    }
    EXPECT_FALSE (keyEditor().isEnabled());
    expectFieldCleared();

    // Shown again meanwhile: DELETE stays off until the answer.
    page->setVisible (false);
    page->setVisible (true);
    EXPECT_FALSE (button ("DELETE").isEnabled());

    ASSERT_TRUE (pumpUntil ([this] { return button ("TEST").isEnabled(); }, 40000));
    ASSERT_TRUE (keyStatusArrived (*page));
    EXPECT_EQ (status(), "Key verified. ORVEN Hub can reach the OpenAI Responses API.");
    EXPECT_TRUE (button ("SAVE KEY").isEnabled());
    EXPECT_TRUE (button ("DELETE").isEnabled());
    EXPECT_TRUE (keyEditor().isEnabled());
    ASSERT_EQ (mock->requests().size(), 1u);
    EXPECT_EQ (mock->requests()[0].header ("Authorization"), "Bearer " + enteredKey);
    EXPECT_EQ (keyInTheVault(), storedKey) << "testing a key does not store it";

    // An empty field tests the stored key.
    mock->script (OpenAiMock::Response::outputText ("OK"));
    testAndWait();
    EXPECT_EQ (status(), "Key verified. ORVEN Hub can reach the OpenAI Responses API.");
    ASSERT_EQ (mock->requests().size(), 1u);
    EXPECT_EQ (mock->requests()[0].header ("Authorization"), "Bearer " + storedKey);

    // A rejected key: OpenAI's verdict in the client's words, as they stand.
    mock->script (OpenAiMock::Response::withStatus (401, R"({"error":{"message":"Incorrect API key provided"}})"));
    testAndWait();
    EXPECT_EQ (status(), "OpenAI rejected the API key. Replace it in ORVEN Hub Settings.");
    EXPECT_EQ (keyInTheVault(), storedKey);

    // Nothing stored and nothing entered: the client's message, and OpenAI is not asked.
    ASSERT_TRUE (store->deleteOpenAiKey (error));
    mock->script (OpenAiMock::Response::outputText ("OK"));
    testAndWait();
    EXPECT_EQ (status(), "No OpenAI API key is stored in ORVEN Hub.");
    EXPECT_FALSE (button ("DELETE").isEnabled());
    EXPECT_TRUE (mock->requests().empty());
}

TEST_F (SettingsPageKeyringTest, ClosingThePageDuringATestLeavesNoCallbackActingOnIt)
{
    juce::String error;
    ASSERT_TRUE (store->storeOpenAiKey (storedKey, error)) << error;

    mock->script (delayed (OpenAiMock::Response::outputText ("OK"), 800));
    typeKey (enteredKey);
    click (button ("TEST"));
    ASSERT_TRUE (pumpUntil ([this] { return !mock->requests().empty(); }, 20000));
    page.reset();

    // A test started afterwards reports after the first test's answer has been delivered (the client keeps their
    // order); by then the page's answer would have asked the vault whether a key is stored.
    const auto probesBefore = store->probes.load();
    std::optional<HubOpenAiClient::Result> second;
    mock->script (OpenAiMock::Response::outputText ("OK"));
    client->testStoredKeyAsync ([&second] (const HubOpenAiClient::Result& r) { second = r; });
    ASSERT_TRUE (pumpUntil ([&second] { return second.has_value(); }, 40000));
    EXPECT_TRUE (second->ok);
    EXPECT_EQ (store->probes.load(), probesBefore);
    EXPECT_EQ (keyInTheVault(), storedKey);
}
} // namespace
