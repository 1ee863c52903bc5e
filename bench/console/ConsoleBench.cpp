// The F12 console against a full log, in a real window (run it under a display: xvfb-run).
//
// Show: from building the console window to its first paint, with hub.log at the 1 MiB it is trimmed to at start-up.
// Stall: with the console open, a worker writes 100 lines a second through juce::FileLogger (as the services do)
// while a 5 ms timer on the message thread notes the longest gap between its calls: the worst the window waited.
// Reference: the same gap with the same writer and no console open.
//
//   orven-bench-console [--log-kib N] [--seconds S] [--lines-per-second N] [--smoke]

#include "BenchFigure.h"
#include "app/HubPaths.h"
#include "ui/HubConsoleComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String logLine (int index)
{
    return juce::Time::getCurrentTime().toISO8601 (true) +
           " [HUB.DOWNLOAD] progress id=orven-daw line=" + juce::String (index).paddedLeft ('0', 7) +
           " received=" + juce::String (index * 4096) + " of 134217728";
}

void writeLog (const juce::File& file, juce::int64 bytes)
{
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    for (int i = 0; out.getPosition() < bytes; ++i)
        out << logLine (i) << "\n";
}

/** The console's content with a note of its first paint. */
class Content final : public juce::Component
{
public:
    explicit Content (const juce::File& log)
        : console (log)
    {
        addAndMakeVisible (console);
        setSize (1000, 620);
    }

    void resized() override { console.setBounds (getLocalBounds()); }
    void paintOverChildren (juce::Graphics&) override
    {
        if (firstPaintMs == 0)
            firstPaintMs = nowMs();
    }

    double firstPaintMs = 0;

private:
    HubConsoleComponent console{HubPaths::getLogFile()};
};

class ConsoleWindow final : public juce::DocumentWindow
{
public:
    explicit ConsoleWindow (const juce::File& log)
        : juce::DocumentWindow ("ORVEN Hub Console", juce::Colours::black, juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        content = new Content (log);
        setContentOwned (content, true);
        centreWithSize (1000, 620);
        addToDesktop();
    }

    Content* content = nullptr;
};

/** The longest gap between calls of a 5 ms timer. */
class GapTimer final : private juce::Timer
{
public:
    GapTimer() { startTimer (5); }
    double longestMs = 0;

private:
    void timerCallback() override
    {
        const auto now = nowMs();
        if (last > 0)
            longestMs = juce::jmax (longestMs, now - last);
        last = now;
    }
    double last = 0;
};

/** Runs the message loop for the time while a worker writes lines to the log; the longest timer gap. */
double measureStall (const juce::File& log, double seconds, int linesPerSecond)
{
    std::atomic<bool> stop{false};
    std::thread writer (
        [&]
        {
            juce::FileLogger logger (log, "bench writer", 1 << 30); // never trimmed here
            const auto start = nowMs();
            for (int i = 0; !stop; ++i)
            {
                logger.logMessage (logLine (i));
                const auto due = start + (i + 1) * 1000.0 / linesPerSecond;
                while (!stop && nowMs() < due)
                    juce::Thread::sleep (1);
            }
        });

    GapTimer gaps;
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int)(seconds * 1000));
    stop = true;
    writer.join();
    return gaps.longestMs;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto option = [&args] (const char* name, double fallback)
    {
        const auto at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].getDoubleValue() : fallback;
    };
    const bool smoke = args.contains ("--smoke");
    const auto logKiB = option ("--log-kib", smoke ? 64 : 1024);
    const auto seconds = option ("--seconds", smoke ? 1 : 10);
    const auto linesPerSecond = (int)option ("--lines-per-second", 100);

    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto log = folder.getFile().getChildFile ("hub.log");
    writeLog (log, (juce::int64) (logKiB * 1024));

    std::printf ("console with a %.0f KiB log, %d lines/s for %.0f s\n", logKiB, linesPerSecond, seconds);

    const auto reference = measureStall (log, seconds, linesPerSecond);
    writeLog (log, (juce::int64) (logKiB * 1024));

    const auto started = nowMs();
    ConsoleWindow window (log);
    window.setVisible (true);
    while (window.content->firstPaintMs == 0 && nowMs() - started < 120000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    const auto shownMs = window.content->firstPaintMs - started;

    const auto stall = measureStall (log, seconds, linesPerSecond);
    window.setVisible (false);

    std::printf ("  shown and painted after      %8.1f ms\n", shownMs);
    std::printf ("  worst stall, console open    %8.1f ms\n", stall);
    std::printf ("  worst stall, no console      %8.1f ms (reference)\n", reference);
    const bool shown = window.content->firstPaintMs > 0;
    benchFigure::below ("F12 console shown, " + benchFigure::format ("%.0f KiB", logKiB) + " log", shownMs, 200.0, "ms",
                        shown);
    benchFigure::below ("worst message-thread stall, console open", stall, 50.0, "ms", shown);
    return window.content->firstPaintMs > 0 ? 0 : 1;
}
