#include "platform/ByteSizeText.h"

namespace byteSizeText
{
juce::String format (juce::int64 bytes)
{
    constexpr double kib = 1024.0;

    if (bytes <= 0)
        return "0 B";
    if (bytes < 1024)
        return juce::String (bytes) + " B";

    const char* const units[] = {"KB", "MB", "GB"};
    auto value = (double)bytes / kib;
    int unit = 0;
    // 1023.96 KB would round to "1024.0 KB": move up a unit once the rounded value reaches 1024.
    while (unit < 2 && std::round (value * 10.0) / 10.0 >= kib)
    {
        value /= kib;
        ++unit;
    }
    return juce::String (value, 1) + " " + units[unit];
}
} // namespace byteSizeText
