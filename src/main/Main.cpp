#include "app/HubLogSession.h"
#include "app/HubPaths.h"
#include "community/CommunityPage.h"
#include "hub/HubModel.h"
#include "hub/HubSelfUpdate.h"
#include "platform/OwnerScopedPoster.h"
#include "platform/SingleInstanceGuard.h"
#include "security/StartupRecovery.h"
#include "ui/HubConsoleComponent.h"
#include "ui/HubLookAndFeel.h"
#include "ui/MainHubComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr juce::int64 maxLogBytesAtStartup = 1024 * 1024;
/** How long shutdown waits for background jobs that may still log (an install can take longer: it goes on). */
constexpr int shutdownJobWaitMs = 3000;
/** Wall-clock time when the program's static data was set up, just before main: the start of the first-paint figure. */
const juce::int64 processStartMs = juce::Time::currentTimeMillis();

//==============================================================================
class HubConsoleWindow : public juce::DocumentWindow
{
public:
    HubConsoleWindow()
        : juce::DocumentWindow ("ORVEN Hub Console", HubLookAndFeel::bgDark, juce::DocumentWindow::closeButton, false)
    {
        // Choosing the native title bar before joining the desktop creates the native window once, not twice.
        setUsingNativeTitleBar (true);
        setContentOwned (new HubConsoleComponent (HubPaths::getLogFile()), false);
        setResizable (true, true);
        setResizeLimits (700, 420, 4000, 3000);
        centreWithSize (1000, 620);
        addToDesktop();
    }

    void closeButtonPressed() override { setShown (false); }

    /** Shows or hides the console where the user left it: window managers are free to re-place a window that is
        mapped again, so the last bounds are put back explicitly. */
    void setShown (bool shouldBeShown)
    {
        if (shouldBeShown == isVisible())
            return;

        if (!shouldBeShown)
        {
            lastBounds = getBounds();
            setVisible (false);
            return;
        }

        setVisible (true);
        if (!lastBounds.isEmpty())
            setBounds (lastBounds);
        toFront (true);
    }

    /** The console has focus once shown, and its header promises that F12 closes it. */
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.getKeyCode() == juce::KeyPress::F12Key && onToggleRequest != nullptr)
        {
            onToggleRequest();
            return true;
        }
        return juce::DocumentWindow::keyPressed (key);
    }

    std::function<void()> onToggleRequest;

private:
    juce::Rectangle<int> lastBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubConsoleWindow)
};

//==============================================================================
class HubMainWindow : public juce::DocumentWindow
{
public:
    HubMainWindow (const juce::String& name, HubModel& model)
        : juce::DocumentWindow (name, HubLookAndFeel::bgDark, juce::DocumentWindow::allButtons)
    {
        // The window goes to the screen first, and its first page is built while the display maps it and the next
        // frame comes round: nothing is painted before the page is in it, since both happen on this thread. The
        // model's services, recovery and library are built on the loop's turn after the first paint, so the page is
        // on the screen while the disk is read.
        setUsingNativeTitleBar (true);
        setResizable (true, true);
        setResizeLimits (900, 600, 10000, 10000);
        centreWithSize (1100, 720);
        setVisible (true);

        auto hub = std::make_unique<MainHubComponent> (model, CommunityPage::forHub,
                                                       MainHubComponent::StartUp::afterFirstPaint);
        hub->onFirstPaint = [&model]
        {
            // One line for the start-up figure: how long the program took to show a painted, populated window.
            const auto now = juce::Time::currentTimeMillis();
            juce::Logger::writeToLog ("[HUB][SYSTEM] first paint after=" + juce::String (now - processStartMs) +
                                      "ms at=" + juce::String (now));
            model.start();
        };
        setContentOwned (hub.release(), true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // Modifiers are deliberately ignored: Shift+F12 and Cmd+F12 toggle too.
        if (key.getKeyCode() == juce::KeyPress::F12Key)
        {
            toggleConsole();
            return true;
        }
        // With the focus nowhere in particular, keys come here rather than to the hub (Escape closing its details).
        if (auto* content = getContentComponent(); content != nullptr && content->keyPressed (key))
            return true;
        return juce::DocumentWindow::keyPressed (key);
    }

private:
    void toggleConsole()
    {
        if (console == nullptr)
        {
            console = std::make_unique<HubConsoleWindow>();
            console->onToggleRequest = [this] { toggleConsole(); }; // the console dies with this window
        }

        console->setShown (!console->isVisible());
    }

    std::unique_ptr<HubConsoleWindow> console;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubMainWindow)
};
} // namespace

//==============================================================================
class OrvenHubApplication : public juce::JUCEApplication
{
public:
    OrvenHubApplication() = default;

    const juce::String getApplicationName() override { return "ORVEN Hub"; }
    const juce::String getApplicationVersion() override { return hubSelfUpdate::runningVersion(); }

    bool moreThanOneInstanceAllowed() override
    {
#if JUCE_LINUX
        // One copy per user is kept by SingleInstanceGuard: JUCE's Linux lock is machine-wide and cannot
        // bring the running window forward.
        return true;
#else
        return false;
#endif
    }

    void initialise (const juce::String&) override
    {
        // The system's sans-serif files are found (a few milliseconds of reading font configuration) while the rest
        // starts and the window is made; the first word measured waits for them.
        lookAndFeel = std::make_unique<HubLookAndFeel>();
        lookAndFeel->startLookingUpSansSerif();

        HubPaths::ensureDirectoriesExist();

#if JUCE_LINUX
        instanceGuard = std::make_unique<SingleInstanceGuard> (HubPaths::getBrokerDirectory());
        // Runs on the guard's listener thread; the handle is made here, on the message thread.
        instanceGuard->onActivationRequest = [this, owner = poster.handle()]
        { owner.post ([this] { anotherInstanceStarted ({}); }); };
        if (!instanceGuard->acquire())
        {
            instanceGuard.reset();
            quit();
            return;
        }
#endif

        const auto logDirectory = HubPaths::getLogDirectory();
        if (!logDirectory.exists())
            logDirectory.createDirectory();

        const auto logFile = logDirectory.getChildFile ("hub.log");
        logSession =
            std::make_unique<HubLogSession> (logFile, "ORVEN Hub " + getApplicationVersion(), maxLogBytesAtStartup);

        juce::Logger::writeToLog ("[HUB][SYSTEM] startup version=" + getApplicationVersion() +
                                  " console=F12 log=" + logFile.getFullPathName());
        // Recovery belongs to the copy that holds the lock: without it another copy may be promoting right now.
        auto recovery = StartupRecovery::run;
#if JUCE_LINUX
        if (instanceGuard->getProblem().isNotEmpty())
        {
            juce::Logger::writeToLog ("[HUB][SYSTEM] single-instance lock unavailable: " + instanceGuard->getProblem() +
                                      "; running as the only copy");
            juce::Logger::writeToLog ("[HUB][SYSTEM] startup recovery skipped: the single-instance lock is not held");
            recovery = StartupRecovery::skip;
        }
#endif

        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        model = std::make_unique<HubModel> (recovery);
        mainWindow = std::make_unique<HubMainWindow> (getApplicationName(), *model);

        // The hub carries no typeface: every word it shows is drawn with the system's sans-serif family, whose files
        // the look and feel finds directly (JUCE would list every font on the system first). Without them JUCE looks
        // for any font itself; without one the window would show no text at all, and this line is the only place
        // that can say why.
        if (!lookAndFeel->hasSansSerifTypeface() && juce::Font::findAllTypefaceNames().isEmpty())
            juce::Logger::writeToLog ("[HUB][SYSTEM][WARN] no typeface found: the window cannot draw text. Install a "
                                      "font package such as fonts-dejavu-core.");
    }

    void shutdown() override
    {
        if (logSession == nullptr)
            return; // a second launch that handed over to the running copy

        mainWindow.reset();
        model.reset();

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();

        logSession->close ("[HUB][SYSTEM] shutdown", shutdownJobWaitMs);
        logSession.reset();
        instanceGuard.reset();
    }

    void systemRequestedQuit() override
    {
        // Work that quitting would cut short is asked about first; the model quits only on the user's answer.
        if (model != nullptr)
            model->requestQuit ([] { quit(); });
        else
            quit();
    }

    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow != nullptr)
            mainWindow->toFront (true);
    }

private:
    std::unique_ptr<HubLookAndFeel> lookAndFeel;
    std::unique_ptr<HubModel> model; // before the window that shows it, so that it goes after it
    std::unique_ptr<HubMainWindow> mainWindow;
    std::unique_ptr<HubLogSession> logSession;
    std::unique_ptr<SingleInstanceGuard> instanceGuard;
    OwnerScopedPoster poster; // activation requests from the instance guard's thread
};

START_JUCE_APPLICATION (OrvenHubApplication)
