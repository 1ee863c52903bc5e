/*
 * Turns transfer figures (bytes, speeds, seconds) into the short phrases the window and the
 * command line show, and reads back a speed limit the user typed. Sizes are written by
 * byteSizeText::format. A negative speed or time means unknown and gives empty text. Speed limits
 * use 1024 × 1024 bytes per MB in both directions.
 */
#include "hub/TransferText.h"

#include "platform/ByteSizeText.h"

#include <cmath>

namespace hub
{
const juce::String& waitingForServerText()
{
    // Built once on first use and returned by reference, so every call yields the same object.
    static const juce::String text ("Waiting for the server" + juce::String::charToString ((juce::juce_wchar)0x2026));
    return text;
}

juce::String formatPausedAt (juce::int64 bytesDone, juce::int64 bytesTotal)
{
    return "Paused at " + byteSizeText::format (bytesDone) + " of " + byteSizeText::format (bytesTotal);
}

juce::String formatUpdateVersions (const juce::String& installed, const juce::String& offered)
{
    return "Installed " + installed + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "Offered " + offered;
}

namespace
{
constexpr double bytesPerMegabyte = 1024.0 * 1024.0;
}

juce::String formatSpeedLimit (juce::int64 bytesPerSecond)
{
    // Zero or a negative value means no limit, which shows as an empty field.
    if (bytesPerSecond <= 0)
        return {};
    // Up to two decimals, without trailing zeros: "2", "0.5", "1.25".
    return juce::String ((double)bytesPerSecond / bytesPerMegabyte, 2)
        .trimCharactersAtEnd ("0")
        .trimCharactersAtEnd (".");
}

bool parseSpeedLimit (const juce::String& text, juce::int64& bytesPerSecond)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
    {
        bytesPerSecond = 0;
        return true;
    }
    // Digits with at most one decimal point, and at least one digit.
    if (!trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.') ||
        !trimmed.containsAnyOf ("0123456789") || trimmed.length() > 12)
        return false;

    // The 12-character cap keeps the product inside an int64: even 999999999999 × 1048576 fits. A
    // lone "." is already refused by the digit test. For example, "1.5" gives llround (1.5 ×
    // 1048576) = 1572864.
    bytesPerSecond = (juce::int64)std::llround (trimmed.getDoubleValue() * bytesPerMegabyte);
    return true;
}

juce::String formatTransferSpeed (double bytesPerSecond)
{
    if (bytesPerSecond < 0.0)
        return {};
    // Rounded to whole bytes before formatting, so 1500.6 B/s is written as 1501 bytes per second.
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

    // Minutes round to the nearest whole minute: 89 s gives (89 + 30) / 60 = 1, and 90 s gives 2.
    const auto minutes = (total + 30) / 60;
    if (minutes < 60)
        return "about " + juce::String (minutes) + " min left";

    // 3900 s gives (3900 + 30) / 60 = 65 minutes, which is written as "1 h 5 min". An exact hour
    // leaves out the minutes part.
    const auto hours = minutes / 60;
    const auto rest = minutes % 60;
    return "about " + juce::String (hours) + " h" + (rest > 0 ? " " + juce::String (rest) + " min" : juce::String()) +
           " left";
}
} // namespace hub
