#pragma once

#include "install/ZipArchiveReader.h"

#include <juce_core/juce_core.h>

#include <cstddef>

/** The zip format's record layouts as the reader needs them: signatures, fixed sizes, the escapes that defer a value
    to the ZIP64 records, and the parsing of extra fields and data descriptors. */
namespace zipRecords
{
constexpr juce::uint32 localHeaderSignature = 0x04034b50;
constexpr juce::uint32 centralHeaderSignature = 0x02014b50;
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 zip64EndRecordSignature = 0x06064b50;
constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;
constexpr juce::uint32 dataDescriptorSignature = 0x08074b50;
constexpr juce::uint16 zip64ExtraId = 0x0001;

constexpr juce::uint16 encryptionFlags = 0x0041;    // traditional or strong encryption
constexpr juce::uint16 dataDescriptorFlag = 0x0008; // CRC and sizes follow the data

constexpr size_t localHeaderSize = 30;
constexpr size_t centralHeaderSize = 46;
constexpr size_t endRecordSize = 22;
constexpr size_t maxCommentSize = 65535;
constexpr size_t zip64LocatorSize = 20;
constexpr size_t zip64EndRecordSize = 56;
constexpr size_t maxDataDescriptorSize = 24;

constexpr juce::uint64 sizeEscape = 0xffffffff;
constexpr juce::uint64 diskEscape = 0xffff;

/** Replaces the 32-bit fields that say "see the ZIP64 extra field" by the 64-bit values from that field. */
bool applyZip64Extra (const unsigned char* extra, size_t length, juce::uint64& uncompressedSize,
                      juce::uint64& compressedSize, juce::uint64& localHeaderOffset, juce::uint64& diskStart);

/** The ZIP64 field of an extra block (its data and length), or null. */
const unsigned char* findZip64Extra (const unsigned char* extra, size_t length, size_t& fieldLength);

/** A local header's escaped sizes from its ZIP64 field. That field should carry both sizes, uncompressed first;
    writers that give only the escaped ones are read in the same order. */
bool applyLocalZip64Sizes (const unsigned char* field, size_t length, juce::uint64& uncompressedSize,
                           juce::uint64& compressedSize);

/** The length of the data descriptor at the start of the bytes when it repeats the entry's CRC and sizes, else 0.
    Its signature is optional and its sizes are 4 or 8 bytes wide (8 with a ZIP64 local header, as a rule). */
size_t matchDataDescriptor (const unsigned char* bytes, size_t available, const ZipArchiveReader::Entry& entry,
                            bool preferWide);

/** True for a Unicode format character (general category Cf): the bidirectional controls, zero-width characters,
    the byte-order mark, tags. */
bool isFormatCharacter (juce::juce_wchar c) noexcept;

/** The stored name bytes hold no NUL, are valid UTF-8, decode to exactly the given text, and hold no format
    character (which would make the name shown differ from the name written). */
bool isWellFormedName (const unsigned char* bytes, size_t length, const juce::String& decoded);
} // namespace zipRecords
