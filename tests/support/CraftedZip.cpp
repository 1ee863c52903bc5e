/*
 * Builds zip archives byte by byte from entry descriptions, plus helpers that raw-deflate bytes,
 * write a file and run the system zip tool. craftZip appends each entry's local header and data to
 * the archive while collecting its central header in a separate string, then appends that
 * directory and the end record. put16 and put32 write every field little-endian.
 */
#include "support/CraftedZip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace orvenTest
{
namespace
{
// Only the low 16 bits are kept, e.g. 0x12345 writes 0x45 then 0x23.
void put16 (std::string& out, std::uint32_t value)
{
    out.push_back (static_cast<char> (value & 0xff));
    out.push_back (static_cast<char> ((value >> 8) & 0xff));
}

void put32 (std::string& out, std::uint32_t value)
{
    put16 (out, value & 0xffff);
    put16 (out, value >> 16);
}
} // namespace

std::string rawDeflate (const std::string& bytes)
{
    z_stream stream{};
    // Negative window bits make zlib emit raw deflate with no zlib header or trailer, as zip entry
    // data needs.
    deflateInit2 (&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst-case output size, so one Z_FINISH call can finish; the string is
    // then cut to what was produced.
    std::string out (deflateBound (&stream, static_cast<uLong> (bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (bytes.data()));
    stream.avail_in = static_cast<uInt> (bytes.size());
    stream.next_out = reinterpret_cast<Bytef*> (out.data());
    stream.avail_out = static_cast<uInt> (out.size());
    deflate (&stream, Z_FINISH);
    out.resize (stream.total_out);
    deflateEnd (&stream);
    return out;
}

std::string craftZip (const std::vector<CraftedEntry>& entries)
{
    std::string archive;
    std::string directory;

    std::vector<std::uint32_t> offsets;

    for (const auto& entry : entries)
    {
        // storedData wins as given; otherwise the content is deflated or kept as is.
        const auto data =
            entry.storedData ? *entry.storedData : (entry.deflate ? rawDeflate (entry.content) : entry.content);
        const auto method =
            static_cast<std::uint32_t> (entry.method != 0xffff ? entry.method : (entry.deflate ? 8 : 0));
        // The checksum covers the uncompressed content even when storedData replaces what is
        // written.
        const auto crc = entry.crc.value_or (static_cast<std::uint32_t> (crc32 (
            0, reinterpret_cast<const Bytef*> (entry.content.data()), static_cast<uInt> (entry.content.size()))));
        const auto declared = static_cast<std::uint32_t> (entry.declaredSize.value_or (entry.content.size()));
        // A shared entry reuses an earlier offset, and at() throws std::out_of_range unless the
        // index names an entry before this one; an offset is pushed for every entry so indices
        // match entries.
        const auto offset = entry.sharesLocalRecordOf ? offsets.at (*entry.sharesLocalRecordOf)
                                                      : static_cast<std::uint32_t> (archive.size());
        offsets.push_back (offset);
        // Fixed DOS time and date fields keep archives byte-identical from run to run.
        const std::uint32_t dosTime = (12u << 11) | (30u << 5);
        const std::uint32_t dosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;

        if (!entry.sharesLocalRecordOf)
        {
            put32 (archive, 0x04034b50);
            put16 (archive, 20);
            put16 (archive, 0x0800); // names are UTF-8
            put16 (archive, method);
            put16 (archive, dosTime);
            put16 (archive, dosDate);
            put32 (archive, crc);
            // The compressed size is the length really written, while the uncompressed size is the
            // declared one.
            put32 (archive, static_cast<std::uint32_t> (data.size()));
            put32 (archive, declared);
            put16 (archive, static_cast<std::uint32_t> (entry.name.size()));
            put16 (archive, 0);
            archive += entry.name;
            archive += data;
        }

        put32 (directory, 0x02014b50);
        // High byte 3 marks a Unix host, so readers take the mode from the external attributes'
        // high half.
        put16 (directory, (3u << 8) | 30u); // made by Unix
        put16 (directory, 20);
        put16 (directory, 0x0800);
        put16 (directory, method);
        put16 (directory, dosTime);
        put16 (directory, dosDate);
        put32 (directory, crc);
        put32 (directory, static_cast<std::uint32_t> (data.size()));
        put32 (directory, declared);
        put16 (directory, static_cast<std::uint32_t> (entry.name.size()));
        put16 (directory, 0);
        put16 (directory, static_cast<std::uint32_t> (entry.comment.size()));
        put16 (directory, 0);
        put16 (directory, 0);
        put32 (directory, entry.unixMode << 16);
        put32 (directory, offset);
        directory += entry.name;
        directory += entry.comment;
    }

    const auto directoryOffset = static_cast<std::uint32_t> (archive.size());
    archive += directory;

    // End record: both disk numbers 0, the entry count for this disk and in total, the directory's
    // size and offset, and no archive comment.
    put32 (archive, 0x06054b50);
    put16 (archive, 0);
    put16 (archive, 0);
    put16 (archive, static_cast<std::uint32_t> (entries.size()));
    put16 (archive, static_cast<std::uint32_t> (entries.size()));
    put32 (archive, static_cast<std::uint32_t> (directory.size()));
    put32 (archive, directoryOffset);
    put16 (archive, 0);
    return archive;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

bool runZip (const juce::File& workingFolder, const juce::StringArray& arguments)
{
    // env -C sets zip's working folder, and the arguments reach zip unparsed by any shell.
    juce::StringArray command{"env", "-C", workingFolder.getFullPathName(), "zip"};
    command.addArray (arguments);

    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Output is read to the end before waiting so zip cannot stall on a full pipe; a failed start
    // returns false without a test failure.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    if (process.getExitCode() != 0)
    {
        ADD_FAILURE_AT (__FILE__, __LINE__) << "zip failed: " << output;
        return false;
    }
    return true;
}
} // namespace orvenTest
