#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The hub's log file for one run of the application: opened (and trimmed) at start-up, installed as JUCE's
    current logger, and closed at shutdown only once no background job can still write to it.

    Background jobs (manifest refreshes, installs, Vault checks) may still be running when the window has gone, and
    every one of them may log. close() waits for them for a bounded time; should any still run, the logger is left
    open for the rest of the process instead of being deleted under them.
*/
class HubLogSession
{
public:
    /** Opens the file, keeping at most maxBytesAtStart of its newest text, and makes it the current logger. */
    HubLogSession (const juce::File& logFile, const juce::String& welcomeMessage, juce::int64 maxBytesAtStart);

    /** Closes the log as close() does, with no wait. */
    ~HubLogSession();

    /** Waits up to waitMs for the background jobs, writes the last line, then closes the log. When jobs still run,
        a line says how many and the log stays open for them. True when the log was closed. Message thread. */
    bool close (const juce::String& lastLine, int waitMs);

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    std::unique_ptr<juce::FileLogger> logger;

    JUCE_DECLARE_NON_COPYABLE (HubLogSession)
};
