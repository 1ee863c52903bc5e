// The reference of the start-up benchmark: a bare JUCE window of the hub's size, built the same way as the hub
// (the same compiled JUCE, flags and linking), that says on standard output when it has painted for the first time.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
class BareContent : public juce::Component
{
public:
    BareContent() { setSize (1100, 720); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff434343));
        if (painted)
            return;
        painted = true;
        // Told after this paint, as the hub tells its own.
        juce::MessageManager::callAsync (
            []
            {
                std::printf ("first paint at=%lld\n", (long long)juce::Time::currentTimeMillis());
                std::fflush (stdout);
            });
    }

private:
    bool painted = false;
};

class BareWindow : public juce::DocumentWindow
{
public:
    BareWindow()
        : juce::DocumentWindow ("Bare JUCE window", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        auto content = std::make_unique<BareContent>();
        setUsingNativeTitleBar (true);
        setContentOwned (content.release(), true);
        setResizable (true, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare JUCE window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<BareWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<BareWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)
