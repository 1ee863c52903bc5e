#include "net/HttpHeader.h"

#include <cstring>

namespace
{
bool isTokenCharacter (unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr ("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** [begin, end) without the blanks around it. */
void trim (const char*& begin, const char*& end) noexcept
{
    while (begin < end && isBlank (*begin))
        ++begin;
    while (end > begin && isBlank (end[-1]))
        --end;
}

/** The length of the UTF-8 sequence at data (at most size bytes), or 0 when it is not a well-formed one. */
size_t sequenceLength (const unsigned char* data, size_t size) noexcept
{
    const auto lead = data[0];
    if (lead >= 0x01 && lead <= 0x7f)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range allowed for the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;  // no overlong forms
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
    }
    else
        return 0; // NUL, a continuation byte, C0, C1, F5-FF

    if (size < length || data[1] < low || data[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (data[i] < 0x80 || data[i] > 0xbf)
            return 0;
    return length;
}
} // namespace

namespace httpHeader
{
bool isValidUtf8 (const char* data, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (bytes + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool isStatusLine (const char* data, size_t size) noexcept
{
    return size >= 5 && std::memcmp (data, "HTTP/", 5) == 0;
}

std::optional<Field> parseLine (const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* end = data + size;
    const auto* colon = static_cast<const char*> (std::memchr (data, ':', size));
    if (colon == nullptr)
        return {};

    // The name runs from the line's first byte to the colon with no blank on either side: a line that starts with
    // a blank is an obsolete continuation of the previous field, and a blank before the colon is refused by every
    // careful server, so taking either as a field would read a header other parsers on the way did not see.
    const auto* nameBegin = data;
    const auto* nameEnd = colon;
    if (nameBegin == nameEnd)
        return {};
    for (const auto* c = nameBegin; c < nameEnd; ++c)
        if (!isTokenCharacter ((unsigned char)*c))
            return {};

    const auto* valueBegin = colon + 1;
    const auto* valueEnd = end;
    trim (valueBegin, valueEnd);

    Field field;
    field.name = juce::String (nameBegin, (size_t)(nameEnd - nameBegin)); // ASCII, checked above
    const auto valueSize = (size_t)(valueEnd - valueBegin);
    if (valueSize > 0 && isValidUtf8 (valueBegin, valueSize))
        field.value = juce::String::fromUTF8 (valueBegin, (int)valueSize);
    return field;
}
} // namespace httpHeader
