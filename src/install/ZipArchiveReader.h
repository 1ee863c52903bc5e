#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Reads a zip archive's central directory whole, and extracts the archive into a fresh folder.

    The directory is read before anything is extracted, so that every entry can be judged by what the archive
    declares (names, sizes, link attributes) and the archive refused as a whole. Every local header must agree with
    its central record (name, method, CRC and sizes unless a data descriptor carries them), and the entries' bytes
    (local header, name, extra field, data, data descriptor) must follow one another without overlapping, all before
    the central directory: entries sharing one stream of data would let a small archive declare, and write, far more
    than it holds. The archive stays open from the first read to the end of the extraction: what is extracted is the
    file that was checked.

    Extraction writes exactly what each entry declares: an entry whose data inflates to more or fewer bytes than its
    declared size, or whose CRC-32 differs, fails the extraction. Only directories and regular files are created,
    never over an existing path and never through a link.

    Stored and deflated entries are supported, and the ZIP64 extensions (more than 65,535 entries, offsets and sizes
    past 4 GiB). Spanned, encrypted or otherwise compressed archives are refused as malformed.
*/
class ZipArchiveReader
{
public:
    struct Entry
    {
        juce::String name;             ///< as stored, decoded as UTF-8
        bool nameIsWellFormed = false; ///< valid UTF-8 without NUL bytes or format characters
        juce::uint64 uncompressedSize = 0;
        juce::uint64 compressedSize = 0;
        juce::uint64 localHeaderOffset = 0;
        juce::uint64 dataOffset = 0; ///< where the entry's data starts in the archive
        juce::uint32 crc32 = 0;
        juce::uint32 externalAttributes = 0;
        juce::uint16 versionMadeBy = 0;
        juce::uint16 method = 0;
        juce::uint16 dosTime = 0;
        juce::uint16 dosDate = 0;

        /** The Unix file type in the high half of the external attributes says "symbolic link". */
        bool isSymbolicLink() const;

        /** The name ends with '/'. */
        bool isDirectory() const;
    };

    enum class Status
    {
        ok,
        unreadable,   ///< the file could not be opened or read
        malformed,    ///< not a zip archive this reader can extract
        badEntryCount ///< no entries, or more than the limit
    };

    explicit ZipArchiveReader (const juce::File& archive);
    ~ZipArchiveReader();

    /** Opens the archive and reads its central directory. The declared entry count is checked against the limit
        before any entry is read; then every entry's local record is checked against its central record and the
        other entries' records (see above). */
    Status readDirectory (juce::uint64 maxEntries);

    /** The entry count the archive declares (valid once readDirectory() got that far). */
    juce::uint64 getDeclaredEntryCount() const noexcept { return declaredEntryCount; }

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** Extracts every entry, in archive order, below the directory, which must exist and hold nothing that the
        archive names. The caller has judged the entries; as a last guard an entry that is a link or whose name is not
        a safe relative path fails here too. On false the error says which entry or path failed; what was written so
        far stays for the caller to remove. */
    bool extractTo (const juce::File& directory, juce::String& error);

private:
    /** What the end of central directory record says, or the ZIP64 end record where it defers to that, in the
        order of both records. */
    struct EndRecord
    {
        juce::uint64 diskNumber = 0, directoryDisk = 0, entriesOnDisk = 0, totalEntries = 0;
        juce::uint64 directorySize = 0, directoryOffset = 0;
        juce::uint64 directoryLimit = 0; ///< where the records after the central directory begin
    };

    Status readEndRecord (EndRecord& record);
    Status readZip64EndRecord (juce::uint64 endPosition, EndRecord& record);
    Status readCentralDirectory (juce::uint64 offset, juce::uint64 size, juce::uint64 count);
    Status checkLocalRecords (const std::vector<std::string>& storedNames);
    Status readLocalRecord (Entry& entry, const std::string& storedName, std::vector<unsigned char>& scratch,
                            juce::uint64& recordEnd);

    juce::File file;
    int fd = -1;
    juce::uint64 fileSize = 0;
    juce::uint64 centralDirectoryOffset = 0;
    juce::uint64 declaredEntryCount = 0;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (ZipArchiveReader)
};
