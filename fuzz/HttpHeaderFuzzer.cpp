// Feeds arbitrary bytes to the response header parser, line by line as libcurl hands lines over, each from a heap
// block of exactly its size so that AddressSanitizer sees any read past it.
#include "net/HttpHeader.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
void parseOneLine (const uint8_t* data, size_t size)
{
    const auto block = std::make_unique<char[]> (size + (size == 0 ? 1 : 0));
    if (size > 0)
        std::memcpy (block.get(), data, size);

    httpHeader::isStatusLine (block.get(), size);
    const auto field = httpHeader::parseLine (block.get(), size);
    if (!field)
        return;

    // A header always has a name and a colon.
    const auto* colon = static_cast<const char*> (std::memchr (block.get(), ':', size));
    if (field->name.isEmpty() || colon == nullptr)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Lines end after each LF, as in a header block.
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
        {
            parseOneLine (data + start, i + 1 - start);
            start = i + 1;
        }
    }
    parseOneLine (data + start, size - start);
    return 0;
}
