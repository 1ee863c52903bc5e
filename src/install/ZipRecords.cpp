#include "install/ZipRecords.h"

#include "install/ZipBytes.h"

#include <cstring>
#include <string>

namespace zipRecords
{
using zipBytes::read16;
using zipBytes::read32;
using zipBytes::read64;

/** Replaces the 32-bit fields that say "see the ZIP64 extra field" by the 64-bit values from that field. */
bool applyZip64Extra (const unsigned char* extra, size_t length, juce::uint64& uncompressedSize,
                      juce::uint64& compressedSize, juce::uint64& localHeaderOffset, juce::uint64& diskStart)
{
    const bool needUncompressed = uncompressedSize == sizeEscape;
    const bool needCompressed = compressedSize == sizeEscape;
    const bool needOffset = localHeaderOffset == sizeEscape;
    const bool needDisk = diskStart == diskEscape;

    if (!(needUncompressed || needCompressed || needOffset || needDisk))
        return true;

    size_t position = 0;
    while (position + 4 <= length)
    {
        const auto id = read16 (extra + position);
        const size_t size = read16 (extra + position + 2);
        if (position + 4 + size > length)
            return false;

        if (id == 0x0001)
        {
            const auto* p = extra + position + 4;
            size_t left = size;
            const auto take64 = [&] (juce::uint64& value)
            {
                if (left < 8)
                    return false;
                value = read64 (p);
                p += 8;
                left -= 8;
                return true;
            };

            if ((needUncompressed && !take64 (uncompressedSize)) || (needCompressed && !take64 (compressedSize)) ||
                (needOffset && !take64 (localHeaderOffset)))
                return false;

            if (needDisk)
            {
                if (left < 4)
                    return false;
                diskStart = read32 (p);
            }
            return true;
        }

        position += 4 + size;
    }

    return false;
}

/** The ZIP64 field of an extra block (its data and length), or null. */
const unsigned char* findZip64Extra (const unsigned char* extra, size_t length, size_t& fieldLength)
{
    for (size_t position = 0; position + 4 <= length;)
    {
        const size_t size = read16 (extra + position + 2);
        if (position + 4 + size > length)
            return nullptr;
        if (read16 (extra + position) == zip64ExtraId)
        {
            fieldLength = size;
            return extra + position + 4;
        }
        position += 4 + size;
    }
    return nullptr;
}

/** A local header's escaped sizes from its ZIP64 field. That field should carry both sizes, uncompressed first;
    writers that give only the escaped ones are read in the same order. */
bool applyLocalZip64Sizes (const unsigned char* field, size_t length, juce::uint64& uncompressedSize,
                           juce::uint64& compressedSize)
{
    const bool needUncompressed = uncompressedSize == sizeEscape;
    const bool needCompressed = compressedSize == sizeEscape;
    if (!(needUncompressed || needCompressed))
        return true;
    if (field == nullptr)
        return false;

    if (length >= 16)
    {
        if (needUncompressed)
            uncompressedSize = read64 (field);
        if (needCompressed)
            compressedSize = read64 (field + 8);
        return true;
    }

    if (length < 8 || (needUncompressed && needCompressed))
        return false;
    (needUncompressed ? uncompressedSize : compressedSize) = read64 (field);
    return true;
}

/** The length of the data descriptor at the start of the bytes when it repeats the entry's CRC and sizes, else 0.
    Its signature is optional and its sizes are 4 or 8 bytes wide (8 with a ZIP64 local header, as a rule). */
size_t matchDataDescriptor (const unsigned char* bytes, size_t available, const ZipArchiveReader::Entry& entry,
                            bool preferWide)
{
    // A CRC may happen to equal the signature, so a descriptor without one is tried too.
    const bool startsWithSignature = available >= 4 && read32 (bytes) == dataDescriptorSignature;
    for (const bool withSignature : {true, false})
    {
        if (withSignature && !startsWithSignature)
            continue;

        for (const bool wide : {preferWide, !preferWide})
        {
            const auto* p = bytes + (withSignature ? 4 : 0);
            const size_t length = (withSignature ? 4u : 0u) + 4u + (wide ? 16u : 8u);
            if (length > available)
                continue;

            const auto compressed = wide ? read64 (p + 4) : read32 (p + 4);
            const auto uncompressed = wide ? read64 (p + 12) : read32 (p + 8);
            if (read32 (p) == entry.crc32 && compressed == entry.compressedSize &&
                uncompressed == entry.uncompressedSize)
                return length;
        }
    }
    return 0;
}

bool isFormatCharacter (juce::juce_wchar c) noexcept
{
    // Unicode's format characters (general category Cf): invisible, and the bidirectional ones among them reorder
    // what is shown around them, so a name holding one reads as another name ("evil\u202Egnp.exe").
    struct Range
    {
        juce::juce_wchar first, last;
    };
    static constexpr Range ranges[] = {
        {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},   {0x070f, 0x070f},
        {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},   {0x200b, 0x200f},   {0x202a, 0x202e},
        {0x2060, 0x2064},   {0x2066, 0x206f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
        {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
        {0xe0020, 0xe007f},
    };
    for (const auto& range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

bool isWellFormedName (const unsigned char* bytes, size_t length, const juce::String& decoded)
{
    const auto* text = reinterpret_cast<const char*> (bytes);
    // The decoded name must spell the stored bytes exactly: what was checked is what gets created.
    if (std::memchr (bytes, 0, length) != nullptr ||
        !juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)) ||
        decoded.toStdString() != std::string (text, length))
        return false;

    for (auto p = decoded.getCharPointer(); !p.isEmpty();)
        if (isFormatCharacter (p.getAndAdvance()))
            return false;
    return true;
}
} // namespace zipRecords
