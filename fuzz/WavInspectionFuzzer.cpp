// Feeds arbitrary bytes to the WAV inspection that guards every preview-draft save.
#include "creator/CreatorChecks.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    double seconds = -1.0;
    const auto ok = creatorChecks::inspectWav (stream, seconds);

    // An accepted file always has a usable length; a refused one reports none.
    if (ok ? !(std::isfinite (seconds) && seconds > 0.0) : seconds != 0.0)
        __builtin_trap();

    return 0;
}
