// The credential store against a real Secret Service: a private GNOME Keyring started by tests/support/keyring-run.

#include "ai/HubCredentialStore.h"

#include "SecretServiceProbe.h"
#include "support/TempHome.h"

#include <thread>

namespace
{
// The two attributes that identify the store's item in the keyring. The probe searches by exactly
// this pair, so every count of items holding the key below depends on it.
juce::StringPairArray keyAttributes()
{
    juce::StringPairArray attributes;
    attributes.set ("service", "com.orvendaw.hub.openai");
    attributes.set ("account", "default");
    return attributes;
}

// The size is passed explicitly, so the secret bytes need not end with a zero byte to be compared
// as text.
juce::String asText (const juce::MemoryBlock& bytes)
{
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
}

class CredentialStoreKeyringTest : public orvenTest::TempHomeTest
{
protected:
    // Each test starts with a connected probe, a default collection and no stored key. The delete
    // runs before the emptiness check, so a key left by an earlier test or run cannot spoil the
    // item counts.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE (probe.isConnected()) << probe.lastError;
        // Without a default collection the store has nowhere to create its item. The keyring
        // runner script sets one up.
        ASSERT_TRUE (probe.defaultCollection().isNotEmpty()) << "run under tests/support/keyring-run";

        store = HubCredentialStore::create();
        juce::String error;
        ASSERT_TRUE (store->deleteOpenAiKey (error)) << error;
        ASSERT_TRUE (probe.findItems (keyAttributes()).empty());
    }

    // Deletes the key even when a test stopped halfway, so the next test starts empty. The error
    // is ignored here because SetUp checks the keyring state again.
    void TearDown() override
    {
        juce::String error;
        if (store != nullptr)
            store->deleteOpenAiKey (error);
        TempHomeTest::TearDown();
    }

    // Returns either the key or a marker that carries the load error. A failed load then shows up
    // as a mismatch, with its reason in the assertion output.
    juce::String storedKey()
    {
        juce::MemoryBlock bytes;
        juce::String error;
        return store->loadOpenAiKey (bytes, error) ? asText (bytes) : "<load failed: " + error + ">";
    }

    orvenTest::SecretServiceProbe probe;
    std::unique_ptr<HubCredentialStore> store;
};

TEST_F (CredentialStoreKeyringTest, StoreReplaceLoadDeleteKeepOneItemInTheDefaultCollection)
{
    EXPECT_EQ (store->backendName(), "Secret Service");
    EXPECT_FALSE (store->hasOpenAiKey());

    // Both the buffer and the error start non-empty. This proves that a failed load empties the
    // buffer and overwrites the error text.
    juce::MemoryBlock out ("stale", 5);
    juce::String error = "stale";
    EXPECT_FALSE (store->loadOpenAiKey (out, error));
    EXPECT_EQ (error, "No OpenAI API key is stored in ORVEN Hub.");
    EXPECT_EQ (out.getSize(), 0u);

    error = "stale";
    EXPECT_TRUE (store->deleteOpenAiKey (error)) << "deleting an absent key succeeds";
    EXPECT_TRUE (error.isEmpty());

    error = "stale";
    ASSERT_TRUE (store->storeOpenAiKey ("sk-proj_First.key-1", error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (store->hasOpenAiKey());
    EXPECT_EQ (storedKey(), "sk-proj_First.key-1");

    // After the first store there must be exactly one item, and it must sit in the default
    // collection with the label, attributes and secret checked below.
    auto items = probe.findItems (keyAttributes());
    ASSERT_EQ (items.size(), 1u);
    const auto created = items[0];
    EXPECT_EQ (created.label, "ORVEN Hub OpenAI API Key");
    EXPECT_TRUE (created.path.startsWith (probe.defaultCollection() + "/")) << created.path;
    EXPECT_EQ (created.attributes["service"], "com.orvendaw.hub.openai");
    EXPECT_EQ (created.attributes["account"], "default");
    EXPECT_EQ (asText (probe.readSecret (created.path)), "sk-proj_First.key-1");

    // A second store replaces only the secret: a label changed behind the store's back survives, and the item is
    // the same one (same path, same creation time).
    ASSERT_TRUE (probe.setLabel (created.path, "Renamed by the user")) << probe.lastError;
    ASSERT_TRUE (store->storeOpenAiKey ("sk-second", error)) << error;

    items = probe.findItems (keyAttributes());
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].path, created.path);
    EXPECT_EQ (items[0].created, created.created);
    EXPECT_EQ (items[0].label, "Renamed by the user");
    EXPECT_EQ (asText (probe.readSecret (created.path)), "sk-second");
    EXPECT_EQ (storedKey(), "sk-second");

    ASSERT_TRUE (store->deleteOpenAiKey (error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (probe.findItems (keyAttributes()).empty());
    EXPECT_FALSE (store->hasOpenAiKey());
    EXPECT_FALSE (store->loadOpenAiKey (out, error));
    EXPECT_EQ (error, "No OpenAI API key is stored in ORVEN Hub.");
}

TEST_F (CredentialStoreKeyringTest, RefusedKeysLeaveTheStoredKeyUntouched)
{
    juce::String error;
    // 342 repeats of the six allowed characters make 2052 characters. Cutting them to 2048 gives
    // the longest accepted key, all ASCII, so 2048 bytes; the 2049-byte key below is refused.
    const juce::String longest = juce::String::repeatedString ("aZ9-._", 342).substring (0, 2048);
    ASSERT_EQ (longest.getNumBytesAsUTF8(), 2048u);
    ASSERT_TRUE (store->storeOpenAiKey (longest, error)) << error;
    EXPECT_EQ (storedKey(), longest);

    ASSERT_TRUE (store->storeOpenAiKey ("sk-old", error)) << error;

    // Each entry breaks the format one way: empty, one byte over the limit, a space, a trailing
    // newline, a non-ASCII letter, '!' and '/'. Every one must leave "sk-old" in place.
    const juce::String refused[] = {"",         juce::String::repeatedString ("a", 2049), "sk key",
                                    "sk-key\n", juce::String::fromUTF8 ("sk-k\xc3\xa9y"), "sk-key!",
                                    "sk/key"};

    for (const auto& key : refused)
    {
        error.clear();
        EXPECT_FALSE (store->storeOpenAiKey (key, error)) << key.quoted();
        EXPECT_EQ (error, "The API key contains an unsupported character or size.") << key.quoted();
        EXPECT_EQ (storedKey(), "sk-old") << key.quoted();
    }

    EXPECT_EQ (probe.findItems (keyAttributes()).size(), 1u);
}

TEST_F (CredentialStoreKeyringTest, LockedKeyringIsReportedWithoutAPromptAndKeepsTheKey)
{
    juce::String error;
    ASSERT_TRUE (store->storeOpenAiKey ("sk-kept", error)) << error;

    // The password is needed at the end to unlock the collection again, so the kept key can be
    // read back.
    const auto password = juce::SystemStats::getEnvironmentVariable ("ORVEN_TEST_KEYRING_PASSWORD", {});
    ASSERT_TRUE (password.isNotEmpty()) << "run under tests/support/keyring-run";
    ASSERT_TRUE (probe.lockDefaultCollection()) << probe.lastError;

    // Timing starts after the lock, so only the store's calls are measured. A call that waited on
    // an unlock prompt would break the 3-second bound.
    const auto started = juce::Time::getMillisecondCounter();
    const auto lockedMessage = "The keyring holding the OpenAI API key is locked. Unlock it in GNOME Keyring, KWallet "
                               "or KeePassXC and try again.";

    // A locked keyring makes hasOpenAiKey report false, the same answer it gives for an absent
    // key.
    EXPECT_FALSE (store->hasOpenAiKey());

    juce::MemoryBlock out;
    EXPECT_FALSE (store->loadOpenAiKey (out, error));
    EXPECT_EQ (error, lockedMessage);
    EXPECT_EQ (out.getSize(), 0u);

    EXPECT_FALSE (store->storeOpenAiKey ("sk-new", error));
    EXPECT_EQ (error, lockedMessage);

    EXPECT_FALSE (store->deleteOpenAiKey (error));
    EXPECT_EQ (error, lockedMessage);

    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u) << "no call waited for a prompt";

    // After unlocking, the original key reads back, so the refused store and delete changed
    // nothing.
    ASSERT_TRUE (probe.unlockDefaultCollection (password)) << probe.lastError;
    EXPECT_EQ (storedKey(), "sk-kept");
}

TEST_F (CredentialStoreKeyringTest, StoreIsUsableFromSeveralThreadsAtOnce)
{
    juce::String error;
    ASSERT_TRUE (store->storeOpenAiKey ("sk-shared", error)) << error;

    // Four threads increment this at once. A thread counts a failure when it sees no key, a failed
    // load, or text other than "sk-shared".
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = 0; i < 10; ++i)
                {
                    juce::MemoryBlock bytes;
                    juce::String threadError;
                    if (!store->hasOpenAiKey() || !store->loadOpenAiKey (bytes, threadError) ||
                        asText (bytes) != "sk-shared")
                        ++failures;
                    // Runs on every iteration, also after a failure, so wipe is exercised
                    // concurrently along with the loads.
                    HubCredentialStore::wipe (bytes);
                }
            });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
}
} // namespace
