#include "hub/DownloadRateMeter.h"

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
} // namespace
