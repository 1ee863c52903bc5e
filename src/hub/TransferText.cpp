#include "hub/TransferText.h"

#include "platform/ByteSizeText.h"

#include <cmath>

namespace hub
{
const juce::String& waitingForServerText()
{
    static const juce::String text ("Waiting for the server" + juce::String::charToString ((juce::juce_wchar)0x2026));
    return text;
}

juce::String formatTransferSpeed (double bytesPerSecond)
{
    if (bytesPerSecond < 0.0)
        return {};
    return byteSizeText::format ((juce::int64)std::llround (bytesPerSecond)) + "/s";
}

juce::String formatTimeLeft (double seconds)
{
    if (seconds < 0.0)
        return {};

    // Whole seconds, rounded up: a download with half a second to go is not "0 s" away.
    const auto total = juce::jmax ((juce::int64)1, (juce::int64)std::ceil (seconds));
    if (total < 60)
        return "about " + juce::String (total) + " s left";

    const auto minutes = (total + 30) / 60;
    if (minutes < 60)
        return "about " + juce::String (minutes) + " min left";

    const auto hours = minutes / 60;
    const auto rest = minutes % 60;
    return "about " + juce::String (hours) + " h" + (rest > 0 ? " " + juce::String (rest) + " min" : juce::String()) +
           " left";
}
} // namespace hub
