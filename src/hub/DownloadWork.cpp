/*
 * Keeps four maps keyed by product id, all filled by start and emptied by finish; the fractions
 * map alone decides what counts as running. Progress reports go through addTransfer, which feeds
 * the product's rate meter and tracks when the byte count last changed. A periodic markWaiting
 * call flags the downloads whose bytes have stopped.
 */
#include "hub/DownloadWork.h"

void DownloadWork::start (const juce::String& productId, double seconds)
{
    fractions[productId] = 0.0;
    meters[productId].restart();
    figures[productId] = {};
    // Without a start time, the first report or markWaiting call begins the clock of the wait.
    if (seconds >= 0.0)
        lastNewBytesAt[productId] = seconds;
    else
        lastNewBytesAt.erase (productId);
}

void DownloadWork::finish (const juce::String& productId)
{
    fractions.erase (productId);
    meters.erase (productId);
    figures.erase (productId);
    lastNewBytesAt.erase (productId);
}

void DownloadWork::setFraction (const juce::String& productId, double fraction)
{
    // Never inserts: a fraction for a download that has not been started, or has finished, is
    // dropped.
    if (const auto found = fractions.find (productId); found != fractions.end())
        found->second = fraction;
}

const ProductInstance::DownloadFigures* DownloadWork::addTransfer (const juce::String& productId, juce::int64 bytesDone,
                                                                   juce::int64 bytesTotal, juce::int64 resumedAt,
                                                                   double seconds)
{
    if (!isActive (productId))
        return nullptr;

    auto& meter = meters[productId];
    meter.addSample (seconds, bytesDone);

    auto& known = figures[productId];
    const auto lastSeen = lastNewBytesAt.find (productId);
    // Only a changed byte count restarts the wait. Example: 500 bytes at 10 s and still 500 at
    // 15.5 s gives 5.5 s without new bytes, so the download counts as waiting.
    if (lastSeen == lastNewBytesAt.end() || bytesDone != known.bytesDone)
        lastNewBytesAt[productId] = seconds;
    known.waitingForServer = seconds - lastNewBytesAt[productId] >= waitingAfterSeconds;

    known.bytesDone = bytesDone;
    known.bytesTotal = bytesTotal;
    known.resumedAt = resumedAt;
    known.bytesPerSecond = meter.getBytesPerSecond();
    known.secondsLeft = meter.getSecondsLeft (bytesTotal);
    if (known.waitingForServer)
    {
        // The average over the last seconds still remembers bytes that no longer come: it would promise too much.
        known.bytesPerSecond = 0.0;
        known.secondsLeft = -1.0;
    }
    // Points into the map, so it stays valid until finish erases the entry.
    return &known;
}

std::vector<juce::String> DownloadWork::markWaiting (double seconds)
{
    std::vector<juce::String> begunToWait;
    for (const auto& [productId, fraction] : fractions)
    {
        juce::ignoreUnused (fraction);
        const auto lastSeen = lastNewBytesAt.find (productId);
        if (lastSeen == lastNewBytesAt.end())
        {
            lastNewBytesAt[productId] = seconds; // nothing reported yet: the wait is counted from here
            continue;
        }

        auto& known = figures[productId];
        // Downloads already waiting are skipped, so each wait is returned once; addTransfer clears
        // the flag when the count changes again.
        if (known.waitingForServer || seconds - lastSeen->second < waitingAfterSeconds)
            continue;

        known.waitingForServer = true;
        known.bytesPerSecond = 0.0;
        known.secondsLeft = -1.0;
        begunToWait.push_back (productId);
    }
    return begunToWait;
}

const ProductInstance::DownloadFigures* DownloadWork::findFigures (const juce::String& productId) const
{
    const auto found = figures.find (productId);
    return found != figures.end() ? &found->second : nullptr;
}
