#include "hub/DownloadWork.h"

void DownloadWork::start (const juce::String& productId)
{
    fractions[productId] = 0.0;
    meters[productId].restart();
    figures[productId] = {};
}

void DownloadWork::finish (const juce::String& productId)
{
    fractions.erase (productId);
    meters.erase (productId);
    figures.erase (productId);
}

void DownloadWork::setFraction (const juce::String& productId, double fraction)
{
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
    known.bytesDone = bytesDone;
    known.bytesTotal = bytesTotal;
    known.resumedAt = resumedAt;
    known.bytesPerSecond = meter.getBytesPerSecond();
    known.secondsLeft = meter.getSecondsLeft (bytesTotal);
    return &known;
}

const ProductInstance::DownloadFigures* DownloadWork::findFigures (const juce::String& productId) const
{
    const auto found = figures.find (productId);
    return found != figures.end() ? &found->second : nullptr;
}
