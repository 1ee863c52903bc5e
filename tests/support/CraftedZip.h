#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvenTest
{
/** One entry of a zip archive written byte by byte, so that a test can declare what no real tool would write:
    sizes far beyond the data, link attributes, unsafe names, wrong checksums. */
struct CraftedEntry
{
    std::string name;
    std::string content;                       ///< the entry's bytes before compression
    bool deflate = false;                      ///< raw-deflate the content (else stored)
    std::optional<std::uint64_t> declaredSize; ///< uncompressed size in both headers (default: the content's size)
    std::optional<std::uint32_t> crc;          ///< CRC-32 in both headers (default: the content's)
    std::uint32_t unixMode = 0100644;          ///< st_mode in the high half of the external attributes
    std::uint16_t method = 0xffff;             ///< compression method written (default: 0 or 8 as `deflate` says)
    std::optional<std::string> storedData;     ///< the bytes written as the entry's data, instead of the above
    std::string comment;                       ///< the entry's comment in the central directory
    std::optional<size_t> sharesLocalRecordOf; ///< writes no local record: the central one points at entry i's
};

/** A zip archive of the entries: local headers and data, the central directory, the end record. Sizes must fit in
    32 bits; the entry count is written as given (up to 65,535). */
std::string craftZip (const std::vector<CraftedEntry>& entries);

/** Raw deflate of the bytes (zlib level 6, no header). */
std::string rawDeflate (const std::string& bytes);

/** Writes the bytes to the file, creating parent folders. */
void writeBytes (const juce::File& file, const std::string& bytes);

/** Runs the `zip` command in the folder with the arguments (never through a shell). True on exit status 0. */
bool runZip (const juce::File& workingFolder, const juce::StringArray& arguments);
} // namespace orvenTest
