#include "app/HubLogSession.h"
#include "platform/BackgroundWork.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class HubLogSessionTest : public orvenTest::TempHomeTest
{
};

/** A job that logs a line every millisecond until told to stop, as a worker finishing after the window closed. */
struct LoggingJob
{
    std::atomic<bool> stop{false};
    std::atomic<int> lines{0};

    void start()
    {
        ASSERT_TRUE (backgroundWork::launch ("Logging job",
                                             [this]
                                             {
                                                 while (!stop)
                                                 {
                                                     juce::Logger::writeToLog ("[TEST] worker line " +
                                                                               juce::String (lines++));
                                                     juce::Thread::sleep (1);
                                                 }
                                             }));
    }
};

TEST_F (HubLogSessionTest, ClosesOnceTheJobsAreDone)
{
    const auto file = tempRoot().getChildFile ("hub.log");
    HubLogSession session (file, "test", 1024 * 1024);

    LoggingJob job;
    job.start();
    juce::Thread::sleep (20);
    job.stop = true; // ends well within the wait

    EXPECT_TRUE (session.close ("[HUB][SYSTEM] shutdown", 5000));
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.trimEnd().endsWith ("[HUB][SYSTEM] shutdown"));
    EXPECT_FALSE (text.contains ("still running"));
}

TEST_F (HubLogSessionTest, AWorkerStillLoggingAfterTheWaitFindsTheLogOpen)
{
    const auto file = tempRoot().getChildFile ("hub.log");
    LoggingJob job;
    {
        HubLogSession session (file, "test", 1024 * 1024);
        job.start();
        juce::Thread::sleep (20);
        EXPECT_FALSE (session.close ("[HUB][SYSTEM] shutdown", 50));
    }

    // The session is gone; the worker goes on logging into the same, still open, log (AddressSanitizer would stop
    // here on a deleted logger).
    const int before = job.lines;
    juce::Thread::sleep (100);
    EXPECT_GT (job.lines.load(), before);
    job.stop = true;
    ASSERT_TRUE (backgroundWork::waitForAllJobs (5000));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("[HUB][SYSTEM] 1 background job(s) still running; the log stays open for them"));
    EXPECT_TRUE (text.contains ("[HUB][SYSTEM] shutdown"));
    EXPECT_TRUE (text.fromLastOccurrenceOf ("[HUB][SYSTEM] shutdown", false, false).contains ("worker line"));
    juce::Logger::setCurrentLogger (nullptr);
}
} // namespace
