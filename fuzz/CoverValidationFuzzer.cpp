// Feeds arbitrary bytes to the image content check used for covers and profile pictures: the header scan, then the
// full decode. Inputs the header scan refuses still go through the decoder, which must survive anything.
#include "creator/CreatorChecks.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    int width = 0, height = 0;
    if (creatorChecks::readImageHeaderDimensions (data, size, width, height))
    {
        if (!creatorChecks::areImageDimensionsWithinBounds (width, height))
            __builtin_trap();
        creatorChecks::isValidImageData (data, size);
    }
    else
    {
        creatorChecks::decodeImageWithinBounds (data, size);
    }

    return 0;
}
