#include "hub/DownloadRateMeter.h"
#include "hub/DownloadWork.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::int64 mib = 1024 * 1024;

TEST (DownloadRateMeter, SpeedAfterASecondTimeLeftOnceSteady)
{
    DownloadRateMeter meter;
    EXPECT_LT (meter.getBytesPerSecond(), 0.0);

    // 10 MiB a second, reported ten times a second.
    for (int i = 0; i <= 5; ++i)
        meter.addSample (100.0 + i * 0.1, i * mib);
    EXPECT_LT (meter.getBytesPerSecond(), 0.0) << "half a second is not a measurement";

    for (int i = 6; i <= 20; ++i)
        meter.addSample (100.0 + i * 0.1, i * mib);
    EXPECT_NEAR (meter.getBytesPerSecond(), 10.0 * mib, 1.0);
    EXPECT_LT (meter.getSecondsLeft (100 * mib), 0.0) << "two seconds are not steady yet";

    for (int i = 21; i <= 40; ++i)
        meter.addSample (100.0 + i * 0.1, i * mib);
    EXPECT_NEAR (meter.getSecondsLeft (100 * mib), 6.0, 0.01);
    EXPECT_LT (meter.getSecondsLeft (0), 0.0) << "no length, no time left";
}

TEST (DownloadRateMeter, AveragesOnlyTheLastSeconds)
{
    DownloadRateMeter meter;
    juce::int64 bytes = 0;
    double t = 0.0;

    // Ten seconds at 1 MiB/s, then six at 4 MiB/s: the window holds only the fast ones.
    for (; t < 10.0; t += 0.5)
        meter.addSample (t, bytes += mib / 2);
    for (; t < 16.0; t += 0.5)
        meter.addSample (t, bytes += 2 * mib);
    EXPECT_NEAR (meter.getBytesPerSecond(), 4.0 * mib, 0.05 * mib);
}

TEST (DownloadRateMeter, ACountThatGoesBackStartsOver)
{
    DownloadRateMeter meter;
    for (int i = 0; i <= 40; ++i)
        meter.addSample (i * 0.1, i * mib);
    ASSERT_GT (meter.getSecondsLeft (100 * mib), 0.0);

    // The transfer started again from the first byte.
    meter.addSample (4.1, 0);
    EXPECT_LT (meter.getBytesPerSecond(), 0.0);
    EXPECT_LT (meter.getSecondsLeft (100 * mib), 0.0);

    meter.restart();
    meter.addSample (10.0, 5 * mib);
    EXPECT_LT (meter.getBytesPerSecond(), 0.0);
}

TEST (DownloadWork, AServerThatStopsSendingIsWaitingUntilBytesComeAgain)
{
    DownloadWork work;
    work.start ("daw", 100.0);
    const juce::int64 total = 100 * 1000 * 1000;
    for (int second = 0; second <= 4; ++second)
        work.addTransfer ("daw", second * 10 * 1000 * 1000, total, 0, 100.0 + second);
    ASSERT_NE (work.findFigures ("daw"), nullptr);
    EXPECT_GT (work.findFigures ("daw")->secondsLeft, 0.0);

    // The same count reported again, and then no report at all: under five seconds it is not waiting yet.
    work.addTransfer ("daw", 40 * 1000 * 1000, total, 0, 106.0);
    EXPECT_FALSE (work.findFigures ("daw")->waitingForServer);
    EXPECT_TRUE (work.markWaiting (108.9).empty());

    // Five seconds without a new byte: the speed reads 0, no time left, and it is said once.
    EXPECT_EQ (work.markWaiting (109.0), std::vector<juce::String>{"daw"});
    const auto* waiting = work.findFigures ("daw");
    EXPECT_TRUE (waiting->waitingForServer);
    EXPECT_EQ (waiting->bytesPerSecond, 0.0);
    EXPECT_LT (waiting->secondsLeft, 0.0);
    EXPECT_TRUE (work.markWaiting (120.0).empty());

    // A report of the same count keeps it waiting (the average still remembers old bytes); new bytes end the wait.
    work.addTransfer ("daw", 40 * 1000 * 1000, total, 0, 121.0);
    EXPECT_TRUE (work.findFigures ("daw")->waitingForServer);
    EXPECT_EQ (work.findFigures ("daw")->bytesPerSecond, 0.0);
    work.addTransfer ("daw", 41 * 1000 * 1000, total, 0, 122.0);
    EXPECT_FALSE (work.findFigures ("daw")->waitingForServer);
    EXPECT_GT (work.findFigures ("daw")->bytesPerSecond, 0.0);
}

TEST (DownloadWork, ADownloadWithoutAStartTimeCountsItsWaitFromTheFirstCheck)
{
    DownloadWork work;
    work.start ("pack");
    EXPECT_TRUE (work.markWaiting (50.0).empty());
    EXPECT_TRUE (work.markWaiting (54.0).empty());
    EXPECT_EQ (work.markWaiting (55.0), std::vector<juce::String>{"pack"});

    // Finished downloads are not watched; a new start begins afresh.
    work.finish ("pack");
    EXPECT_TRUE (work.markWaiting (100.0).empty());
    work.start ("pack", 100.0);
    EXPECT_FALSE (work.findFigures ("pack")->waitingForServer);
}
} // namespace
