#pragma once

#include <juce_core/juce_core.h>

#include <deque>

/** The speed of one download, averaged over its last few seconds, and the time it still needs once that speed has
    been measured long enough to go by. Fed with the byte count at each progress report and the time it arrived, so
    that a test can play any course of a download through it. */
class DownloadRateMeter
{
public:
    /** Reports older than this no longer count towards the speed. */
    static constexpr double windowSeconds = 5.0;
    /** The speed is given once the reports span this long. */
    static constexpr double measuredAfterSeconds = 1.0;
    /** The time left is given once they span this long: before that a burst or a slow start would promise too much. */
    static constexpr double steadyAfterSeconds = 3.0;

    /** Forgets everything: a new download. */
    void restart();

    /** A progress report: the bytes done at that moment (seconds on any steady clock). A count lower than the last
        one (the transfer started again) restarts the meter. */
    void addSample (double seconds, juce::int64 bytesDone);

    /** Bytes per second over the window; negative until measured. */
    double getBytesPerSecond() const;

    /** Seconds until bytesTotal at the current speed; negative until steady, with no length, or with no speed. */
    double getSecondsLeft (juce::int64 bytesTotal) const;

private:
    double span() const;

    struct Sample
    {
        double seconds;
        juce::int64 bytes;
    };
    std::deque<Sample> samples;
    double firstSeconds = 0.0; // when the meter's current run began
};
