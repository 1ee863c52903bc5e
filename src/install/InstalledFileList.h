#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What the hub placed on the disk for one installed product: every file (and, for a bundle, every link) with what it
    must hold, relative to the installed folder.

    The list comes from one of three places, best first: the install's own record of files, written when the hub
    installed it ("orven-installed-files", sizes and SHA-256); for an application bundle without one, the bundle's
    seal (SHA-256 without sizes); for a sound pack without one, its vaulted archive (sizes and CRC-32). */
class InstalledFileList
{
public:
    /** Where the list came from. */
    enum class Source
    {
        record,
        seal,
        archive
    };

    struct Entry
    {
        juce::String path;       ///< relative, '/'-separated
        bool isLink = false;     ///< a symbolic link that must point at linkTarget
        juce::String linkTarget; ///< for a link
        juce::int64 size = -1;   ///< -1 when the source does not say
        juce::String sha256;     ///< lowercase hex, or empty when the source gives a CRC instead
        bool hasCrc32 = false;
        juce::uint32 crc32 = 0;
    };

    /** The record's format name and the largest record read (about 150 bytes a file). */
    static constexpr const char* recordFormat = "orven-installed-files";
    static constexpr juce::int64 maxRecordBytes = 64 * 1024 * 1024;

    /** The name of a pack's record inside its installed folder. */
    static constexpr const char* packRecordName = "installed-files.json";

    Source source = Source::record;
    std::vector<Entry> entries;
    /** Paths the hub itself keeps in the installed folder (its records, the seal) that are neither checked against the
        list nor reported as extra. */
    juce::StringArray ownFiles;

    /** The record's text. */
    juce::String toRecordText() const;

    /** Writes the record durably (flushed, renamed into place, folder flushed). */
    bool writeRecord (const juce::File& file) const;

    /** Reads a record the hub wrote. False for a missing, unreadable or foreign file, or an entry whose path is not a
        safe relative path. */
    static bool readRecord (const juce::File& file, InstalledFileList& result);

    /** Every regular file and link below the folder with its size and SHA-256 (links with their target), sorted by
        path, leaving out `ownFiles`. False when a file cannot be read or the folder holds something else. */
    static bool fromTree (const juce::File& folder, const juce::StringArray& ownFiles, InstalledFileList& result);

    /** The seal of an application bundle ("Contents/_CodeSignature/OrvenSignature.json"). Sizes, when `sizesFromDisk`,
        are read from the bundle as it is now: right after the seal was verified they are the sealed files' sizes. */
    static bool fromBundleSeal (const juce::File& bundle, bool sizesFromDisk, InstalledFileList& result);

    /** The entries of a zip archive (directories left out) with their sizes and CRC-32. */
    static bool fromArchive (const juce::File& archive, InstalledFileList& result);

    /** The seal's path inside a bundle. */
    static constexpr const char* sealPath = "Contents/_CodeSignature/OrvenSignature.json";
};
