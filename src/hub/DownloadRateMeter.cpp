/*
 * Keeps the progress reports of the current run in time order. Speed is the bytes gained between
 * the oldest and the newest kept report, divided by the time between them.
 */
#include "hub/DownloadRateMeter.h"

void DownloadRateMeter::restart()
{
    samples.clear();
}

void DownloadRateMeter::addSample (double seconds, juce::int64 bytesDone)
{
    // An earlier time, as well as a lower count, starts a new run, and that run's first report
    // sets firstSeconds.
    if (!samples.empty() && (bytesDone < samples.back().bytes || seconds < samples.back().seconds))
        samples.clear();

    if (samples.empty())
        firstSeconds = seconds;

    samples.push_back ({seconds, bytesDone});

    // Keep one report at or before the window's start, so that the window is always spanned in full.
    while (samples.size() > 2 && samples[1].seconds <= seconds - windowSeconds)
        samples.pop_front();
}

double DownloadRateMeter::span() const
{
    return samples.size() < 2 ? 0.0 : samples.back().seconds - samples.front().seconds;
}

double DownloadRateMeter::getBytesPerSecond() const
{
    const auto seconds = span();
    if (seconds < measuredAfterSeconds)
        return -1.0;
    return (double)(samples.back().bytes - samples.front().bytes) / seconds;
}

double DownloadRateMeter::getSecondsLeft (juce::int64 bytesTotal) const
{
    if (samples.empty() || bytesTotal < 1 || samples.back().seconds - firstSeconds < steadyAfterSeconds)
        return -1.0;

    const auto speed = getBytesPerSecond();
    if (speed <= 0.0)
        return -1.0;
    // Example: 10000 bytes in total, 6000 done at 1000 bytes per second gives 4 seconds; more done
    // than the total gives 0.
    return (double)juce::jmax ((juce::int64)0, bytesTotal - samples.back().bytes) / speed;
}
