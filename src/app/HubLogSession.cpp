#include "app/HubLogSession.h"

#include "platform/BackgroundWork.h"

namespace
{
/** A logger left open for jobs that outlived the wait (see close()). */
juce::FileLogger* abandonedLogger = nullptr;
} // namespace

HubLogSession::HubLogSession (const juce::File& logFile, const juce::String& welcomeMessage,
                              juce::int64 maxBytesAtStart)
    : file (logFile)
    , logger (std::make_unique<juce::FileLogger> (logFile, welcomeMessage, maxBytesAtStart))
{
    juce::Logger::setCurrentLogger (logger.get());
}

HubLogSession::~HubLogSession()
{
    if (logger != nullptr)
        close ({}, 0);
}

bool HubLogSession::close (const juce::String& lastLine, int waitMs)
{
    if (logger == nullptr)
        return true;

    const bool jobsDone = backgroundWork::waitForAllJobs (waitMs);
    if (!jobsDone)
        juce::Logger::writeToLog ("[HUB][SYSTEM] " + juce::String (backgroundWork::runningJobCount()) +
                                  " background job(s) still running; the log stays open for them");

    if (lastLine.isNotEmpty())
        juce::Logger::writeToLog (lastLine);

    if (!jobsDone)
    {
        // Deliberately never deleted: a job may write its next line at any moment until the process ends. Kept
        // reachable so that leak checkers see it as intended.
        abandonedLogger = logger.release();
        return false;
    }

    juce::Logger::setCurrentLogger (nullptr);
    logger.reset();
    return true;
}
