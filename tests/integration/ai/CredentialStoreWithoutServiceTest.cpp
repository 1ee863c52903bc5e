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
    ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS",
                               "unix:path=" + tempRoot().getChildFile ("no-bus").getFullPathName());
    ScopedEnvironment display ("DISPLAY", "");
    expectFastClearFailure();
}

/** A session bus of the test's own, with no service directories: nothing on it can be activated. */
class PrivateBus
{
public:
    explicit PrivateBus (const juce::File& folder)
        : socket (folder.getChildFile ("bus"))
    {
        const auto config = folder.getChildFile ("session.conf");
        config.replaceWithText (
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
            socket.getFullPathName() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");

        daemon.start (
            juce::StringArray{"dbus-daemon", "--nofork", "--nosyslog", "--config-file=" + config.getFullPathName()}, 0);
        for (int i = 0; i < 100 && !socket.exists(); ++i)
            juce::Thread::sleep (50);
    }

    ~PrivateBus() { stop(); }

    bool isUp() const { return socket.exists(); }
    juce::String address() const { return "unix:path=" + socket.getFullPathName(); }

    void stop()
    {
        if (daemon.isRunning())
            daemon.kill();
        daemon.waitForProcessToFinish (5000);
    }

private:
    juce::File socket;
    juce::ChildProcess daemon;
};

TEST_F (CredentialStoreWithoutServiceTest, SessionBusWithoutASecretService)
{
    PrivateBus bus (tempRoot());
    ASSERT_TRUE (bus.isUp());

    ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", bus.address());
    expectFastClearFailure();
}

// Runs last in this executable, as it is the only one that has libsecret use GLib's shared session connection.
TEST_F (CredentialStoreWithoutServiceTest, ASecretServiceWhoseBusGoesAwayFailsClearly)
{
    PrivateBus bus (tempRoot());
    ASSERT_TRUE (bus.isUp());
    ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", bus.address());

    // A keyring on that bus, so that the store really connects through GLib's shared session connection.
    juce::ChildProcess keyring;
    const auto keyringHome = tempRoot().getChildFile ("keyring-home");
    ASSERT_TRUE (
        keyring.start (juce::StringArray{"/bin/sh", "-c",
                                         "printf %s test | HOME=\"$0\" XDG_DATA_HOME=\"$0/.local/share\" "
                                         "exec gnome-keyring-daemon --foreground --unlock --components=secrets",
                                         keyringHome.getFullPathName()},
                       0));
    struct KillOnExit
    {
        juce::ChildProcess& process;
        ~KillOnExit()
        {
            if (process.isRunning())
                process.kill();
        }
    } killKeyring{keyring};

    auto store = HubCredentialStore::create();
    juce::String error;
    bool stored = false;
    for (int i = 0; i < 100 && !stored; ++i)
    {
        stored = store->storeOpenAiKey ("sk-before", error);
        if (!stored)
            juce::Thread::sleep (50);
    }
    ASSERT_TRUE (stored) << error;
    EXPECT_TRUE (store->hasOpenAiKey());

    bus.stop();
    juce::Thread::sleep (300);

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (store->hasOpenAiKey());
    EXPECT_FALSE (store->storeOpenAiKey ("sk-after", error));
    EXPECT_EQ (error, unavailableMessage);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u);
}
} // namespace
