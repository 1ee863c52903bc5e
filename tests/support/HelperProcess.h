#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

namespace orvenTest
{
/** A helper program of the tests (built beside the test executable) in its own process, with its stdout read line
    by line, for tests that kill it at a chosen moment. Killed and reaped on destruction if still running. */
class HelperProcess
{
public:
    HelperProcess (const juce::String& programName, const juce::StringArray& arguments);
    ~HelperProcess();

    bool started() const { return pid > 0; }

    /** The next line, or an empty string at the end of output or after the given quiet time. */
    std::string readLine (int timeoutMs = 10000);

    void killHard();

    /** Sends the signal (SIGINT for a Ctrl-C) while the process runs. */
    void sendSignal (int signalNumber);

    /** The wait status once the process has ended. */
    int wait();

private:
    pid_t pid = -1;
    int readEnd = -1;
    bool reaped = false;
    std::string buffer;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};
} // namespace orvenTest
