#pragma once

#include "catalogue/ProductInstance.h"
#include "hub/DownloadRateMeter.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** The hub's own knowledge of the downloads it has started: for each, the fraction done, its rate meter and the
    figures last measured (bytes, speed, time left). Kept across rebuilds of the instances, which read the disk and
    know nothing of transfers. */
class DownloadWork
{
public:
    /** No new bytes for this long and a running download counts as waiting for the server. */
    static constexpr double waitingAfterSeconds = 5.0;

    /** A download starts: everything about it is unknown yet. `seconds` (the same steady clock as the reports) is when
        it started; negative leaves the start to the first report or check. */
    void start (const juce::String& productId, double seconds = -1.0);

    /** A download ends, however it ended. */
    void finish (const juce::String& productId);

    bool isActive (const juce::String& productId) const { return fractions.count (productId) > 0; }
    bool isEmpty() const noexcept { return fractions.empty(); }

    /** The fraction done of a running download; ignored for one that is not running. */
    void setFraction (const juce::String& productId, double fraction);

    /** A running download's bytes at a progress step, `seconds` on a steady clock: measured for speed and time left.
        Returns the figures now known, or nothing for a download that is not running. */
    const ProductInstance::DownloadFigures* addTransfer (const juce::String& productId, juce::int64 bytesDone,
                                                         juce::int64 bytesTotal, juce::int64 resumedAt, double seconds);

    /** Marks the running downloads that have had no new bytes for waitingAfterSeconds at `seconds`: their speed reads
        0 and their time left is unknown until bytes come again. Returns the ids that have just begun to wait. */
    std::vector<juce::String> markWaiting (double seconds);

    /** The running downloads' fractions, by product id. */
    const std::map<juce::String, double>& getFractions() const noexcept { return fractions; }

    /** The figures of a running download, or null. */
    const ProductInstance::DownloadFigures* findFigures (const juce::String& productId) const;

private:
    std::map<juce::String, double> fractions;
    std::map<juce::String, DownloadRateMeter> meters;
    std::map<juce::String, ProductInstance::DownloadFigures> figures;
    std::map<juce::String, double> lastNewBytesAt; // when each running download last got bytes (or started)
};
