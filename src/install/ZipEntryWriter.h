#pragma once

#include "install/ZipArchiveReader.h"

#include <zlib.h>

#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

/** Writes the entries of an open zip archive into a fresh folder, one at a time, exactly as each declares them: an
    entry whose data inflates to more or fewer bytes than its declared size, or whose CRC-32 differs, fails. Only
    directories and regular files are created, never over an existing path and never through a link. One inflater and
    one pair of buffers serve every entry. */
class ZipEntryWriter
{
public:
    /** Reads entry data from the archive descriptor (kept open by the caller) into the folder, which must exist. */
    ZipEntryWriter (int archiveFd, const juce::File& directory);
    ~ZipEntryWriter();

    /** Creates the entry (and its missing parent folders). On false the error names the entry or path that failed;
        what was written stays for the caller to remove. */
    bool extract (const ZipArchiveReader::Entry& entry, juce::String& error);

private:
    /** Where the copy of one entry's data stands. */
    struct DataProgress
    {
        int out;                     ///< the file being written
        juce::uint64 position;       ///< the next byte to read from the archive
        juce::uint64 remainingInput; ///< stored bytes not yet read
        juce::uint64 produced;       ///< bytes written so far
        uLong crc;                   ///< CRC-32 of the bytes written so far
    };

    bool makeDirectories (const std::string& relative, juce::String& error);
    bool writeData (int out, const ZipArchiveReader::Entry& entry, juce::String& error);

    /** The next block of stored bytes into the input buffer. */
    bool readInput (DataProgress& progress, size_t& count);

    /** Writes bytes of the entry and counts them into its size and CRC. */
    bool emit (DataProgress& progress, const unsigned char* data, size_t count);

    /** Copies a stored entry's data, or inflates a deflated one; null when done, else why the entry failed. */
    const char* copyStored (DataProgress& progress);
    const char* inflateData (DataProgress& progress, const ZipArchiveReader::Entry& entry);

    void setModificationTime (int out, const ZipArchiveReader::Entry& entry);

    int fd;
    std::string rootPath;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    z_stream stream;
    bool inflaterReady = false;
    std::unordered_set<std::string> directories;
    juce::uint32 cachedTimeKey = 0xffffffff;
    std::time_t cachedTime = -1;

    JUCE_DECLARE_NON_COPYABLE (ZipEntryWriter)
};
