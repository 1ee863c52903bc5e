#include "app/HubPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/SingleInstanceGuard.h"
#include "ui/HubLookAndFeel.h"
#include "ui/MainHubComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr juce::int64 maxLogBytesAtStartup = 1024 * 1024;

//==============================================================================
/** The live view of hub.log. Re-reads the file four times a second and touches the editor only when it changed. */
class HubConsoleComponent : public juce::Component, private juce::Timer
{
public:
    HubConsoleComponent()
    {
        header.setText (juce::String (juce::CharPointer_UTF8 ("ORVEN HUB CONSOLE  \xc2\xb7  F12 TO CLOSE")),
                        juce::dontSendNotification);
        header.setColour (juce::Label::textColourId, juce::Colours::white);
        header.setFont (juce::Font (16.0f, juce::Font::bold));
        addAndMakeVisible (header);

        editor.setMultiLine (true, true);
        editor.setReadOnly (true);
        editor.setScrollbarsShown (true);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff090b0f));
        editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffd9f7ff));
        editor.setFont (juce::Font (13.0f));
        addAndMakeVisible (editor);

        refresh();
        startTimerHz (4);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff11141a)); }

    void resized() override
    {
        auto area = getLocalBounds();
        area = area.withSizeKeepingCentre (juce::jmax (0, area.getWidth() - 24), juce::jmax (0, area.getHeight() - 24));
        header.setBounds (area.removeFromTop (juce::jmin (28, area.getHeight())));
        area.removeFromTop (juce::jmin (6, area.getHeight()));
        editor.setBounds (area);
    }

private:
    void timerCallback() override { refresh(); }

    void refresh()
    {
        const auto logFile = HubPaths::getLogFile();
        if (!logFile.existsAsFile())
            return;

        auto text = logFile.loadFileAsString();
        if (text == lastText)
            return;

        lastText = std::move (text);
        editor.setText (lastText, false);
        editor.moveCaretToEnd();
    }

    juce::Label header;
    juce::TextEditor editor;
    juce::String lastText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubConsoleComponent)
};

//==============================================================================
class HubConsoleWindow : public juce::DocumentWindow
{
public:
    HubConsoleWindow()
        : juce::DocumentWindow ("ORVEN Hub Console", HubLookAndFeel::bgDark, juce::DocumentWindow::closeButton, false)
    {
        // Choosing the native title bar before joining the desktop creates the native window once, not twice.
        setUsingNativeTitleBar (true);
        setContentOwned (new HubConsoleComponent(), false);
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
    explicit HubMainWindow (const juce::String& name)
        : juce::DocumentWindow (name, HubLookAndFeel::bgDark, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new MainHubComponent(), true);
        setResizable (true, true);
        setResizeLimits (900, 600, 10000, 10000);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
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
    const juce::String getApplicationVersion() override { return "13.0.0"; }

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
        HubPaths::ensureDirectoriesExist();

#if JUCE_LINUX
        instanceGuard = std::make_unique<SingleInstanceGuard> (HubPaths::getBrokerDirectory());
        // Runs on the guard's listener thread; the weak reference is made here, on the message thread.
        instanceGuard->onActivationRequest = [weakThis = juce::WeakReference<OrvenHubApplication> (this)]
        {
            juce::MessageManager::callAsync (
                [weakThis]
                {
                    if (auto* app = weakThis.get())
                        app->anotherInstanceStarted ({});
                });
        };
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
        logger =
            std::make_unique<juce::FileLogger> (logFile, "ORVEN Hub " + getApplicationVersion(), maxLogBytesAtStartup);
        juce::Logger::setCurrentLogger (logger.get());

        juce::Logger::writeToLog ("[HUB][SYSTEM] startup version=" + getApplicationVersion() +
                                  " console=F12 log=" + logFile.getFullPathName());

        lookAndFeel = std::make_unique<HubLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        mainWindow = std::make_unique<HubMainWindow> (getApplicationName());
    }

    void shutdown() override
    {
        if (logger == nullptr)
            return; // a second launch that handed over to the running copy

        mainWindow.reset();

        // A cancelled download's transfer lets go of its file within a moment, and may still post until then.
        backgroundWork::waitForAllJobs (5000);

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();

        juce::Logger::writeToLog ("[HUB][SYSTEM] shutdown");

        juce::Logger::setCurrentLogger (nullptr);
        logger.reset();
        instanceGuard.reset();
    }

    void systemRequestedQuit() override
    {
        quit();
    }

    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow != nullptr)
            mainWindow->toFront (true);
    }

private:
    std::unique_ptr<HubLookAndFeel> lookAndFeel;
    std::unique_ptr<HubMainWindow> mainWindow;
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<SingleInstanceGuard> instanceGuard;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvenHubApplication)
};

START_JUCE_APPLICATION (OrvenHubApplication)
