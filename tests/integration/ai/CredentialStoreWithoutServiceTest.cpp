// The credential store where no Secret Service can be reached: no session bus at all, and a session bus on which
// nothing owns or can start the Secret Service. Both must fail at once with a sentence that says what to do.

#include "ai/HubCredentialStore.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace
{
const juce::String unavailableMessage =
    "No Secret Service is running. A keyring (GNOME Keyring, KWallet or KeePassXC) must be running and unlocked for "
    "ORVEN Hub to keep the OpenAI API key.";

/** Sets an environment variable for the life of the object. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value)
        : name (nameToSet)
    {
        if (const char* old = ::getenv (name))
            previous = juce::String (old);
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};

class CredentialStoreWithoutServiceTest : public orvenTest::TempHomeTest
{
protected:
    /** Every operation fails with the unavailable sentence, none stores anything, and all of them together return
        well within the time a frozen window would be noticed. */
    void expectFastClearFailure()
    {
        auto store = HubCredentialStore::create();
        const auto started = juce::Time::getMillisecondCounter();

        EXPECT_FALSE (store->hasOpenAiKey());

        juce::String error;
        EXPECT_FALSE (store->storeOpenAiKey ("sk-valid", error));
        EXPECT_EQ (error, unavailableMessage);

        juce::MemoryBlock out ("x", 1);
        error.clear();
        EXPECT_FALSE (store->loadOpenAiKey (out, error));
        EXPECT_EQ (error, unavailableMessage);
        EXPECT_EQ (out.getSize(), 0u);

        error.clear();
        EXPECT_FALSE (store->deleteOpenAiKey (error));
        EXPECT_EQ (error, unavailableMessage);

        // The format check still comes first.
        EXPECT_FALSE (store->storeOpenAiKey ("bad key", error));
        EXPECT_EQ (error, "The API key contains an unsupported character or size.");

        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u);

        // Nothing fell back to a file anywhere under the home folder.
        EXPECT_EQ (home().findChildFiles (juce::File::findFiles, true).size(), 0);
    }
};

TEST_F (CredentialStoreWithoutServiceTest, NoSessionBus)
{
    ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + tempRoot().getChildFile ("no-bus").getFullPathName());
    ScopedEnvironment display ("DISPLAY", "");
    expectFastClearFailure();
}

TEST_F (CredentialStoreWithoutServiceTest, SessionBusWithoutASecretService)
{
    const auto dbusDaemon = juce::File ("/usr/bin/dbus-daemon");
    ASSERT_TRUE (dbusDaemon.existsAsFile());

    // A bus with no service directories: nothing owns org.freedesktop.secrets and nothing can be activated.
    const auto socket = tempRoot().getChildFile ("bus");
    const auto config = tempRoot().getChildFile ("session.conf");
    ASSERT_TRUE (config.replaceWithText (
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path="
        + socket.getFullPathName()
        + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
          "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n"));

    juce::ChildProcess daemon;
    ASSERT_TRUE (daemon.start (juce::StringArray { dbusDaemon.getFullPathName(), "--nofork", "--nosyslog",
                                                   "--config-file=" + config.getFullPathName() },
                               0));
    for (int i = 0; i < 100 && ! socket.exists(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (socket.exists());

    {
        ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.getFullPathName());
        expectFastClearFailure();
    }

    daemon.kill();
}
} // namespace
