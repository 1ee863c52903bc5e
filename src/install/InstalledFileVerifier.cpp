/*
 * Checks an installed folder against an InstalledFileList in two passes. verify first lstats every
 * listed path, settling missing, wrong-kind and wrong-size entries without reading them, and
 * totals the bytes of the rest. compareContent then reads each remaining file once through a
 * descriptor opened without following links, hashing with SHA-256 or CRC-32 as the entry asks,
 * reporting progress against that total and polling the cancel flag before every read. Finally
 * findExtraFiles walks the tree for paths that neither the list nor ownFiles name, and
 * formatCount, describe and the Report methods turn the findings into the user's sentence and the
 * log lines.
 */
#include "install/InstalledFileVerifier.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace installedFileVerifier
{
namespace
{
namespace fs = std::filesystem;

struct DigestContextDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};

bool isCancelled (const std::atomic<bool>* cancel)
{
    // A null pointer means the caller gave no way to cancel.
    return cancel != nullptr && cancel->load (std::memory_order_relaxed);
}

enum class ReadResult
{
    matches,
    differs,
    replaced, ///< not a regular file once opened (a link or a folder put in its place)
    cancelled
};

/** Reads the file once, never through a link, and compares its SHA-256 or CRC-32 with the entry's. */
ReadResult compareContent (const juce::File& file, const InstalledFileList::Entry& entry,
                           juce::HeapBlock<unsigned char>& buffer, size_t bufferSize, juce::int64& bytesDone,
                           juce::int64 bytesTotal, const Progress& progress, const std::atomic<bool>* cancel)
{
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link, reported as
    // replaced; any other open failure counts as differs.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ELOOP ? ReadResult::replaced : ReadResult::differs;

    // Closes the descriptor on every return path below.
    const std::unique_ptr<int, void (*) (int*)> closer (new int (fd),
                                                        [] (int* d)
                                                        {
                                                            ::close (*d);
                                                            delete d;
                                                        });

    struct stat info
    {
    };
    // fstat checks what was actually opened, so a folder or other non-regular file put in place
    // after verify's lstat is still caught.
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        return ReadResult::replaced;

#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context (EVP_MD_CTX_new());
    // hasCrc32 (set for archive entries) picks CRC-32; otherwise the file is hashed with SHA-256.
    const bool useDigest = !entry.hasCrc32;
    if (useDigest && (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1))
        return ReadResult::differs;

    // crc32 with a null buffer returns zlib's starting value for a running CRC.
    uLong crc = crc32 (0L, nullptr, 0);
    for (;;)
    {
        if (isCancelled (cancel))
            return ReadResult::cancelled;

        // One pass over the file in bufferSize chunks; each chunk feeds only the checksum chosen
        // above.
        const auto bytesRead = ::read (fd, buffer.get(), bufferSize);
        if (bytesRead == 0)
            break;
        if (bytesRead < 0)
        {
            // A read interrupted by a signal is retried, not taken as damage.
            if (errno == EINTR)
                continue;
            return ReadResult::differs;
        }

        if (useDigest)
        {
            if (EVP_DigestUpdate (context.get(), buffer.get(), static_cast<size_t> (bytesRead)) != 1)
                return ReadResult::differs;
        }
        else
        {
            crc = crc32 (crc, buffer.get(), static_cast<uInt> (bytesRead));
        }

        // bytesDone runs on across files, so progress climbs through verify's bytesTotal for the
        // whole check, not per file.
        bytesDone += bytesRead;
        if (progress)
            progress (bytesDone, bytesTotal);
    }

    if (!useDigest)
        return static_cast<juce::uint32> (crc) == entry.crc32 ? ReadResult::matches : ReadResult::differs;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // A SHA-256 digest is 32 bytes; any other length is refused.
    if (EVP_DigestFinal_ex (context.get(), digest, &digestLength) != 1 || digestLength != 32)
        return ReadResult::differs;

    // toHexString with group size 0 gives unbroken lowercase hex, the form entry.sha256 is held
    // in.
    return juce::String::toHexString (digest, static_cast<int> (digestLength), 0) == entry.sha256 ? ReadResult::matches
                                                                                                  : ReadResult::differs;
}

/** Every file and link below the folder that neither the list nor the hub's own files name. */
juce::StringArray findExtraFiles (const juce::File& folder, const InstalledFileList& list)
{
    // Listed paths and the hub's own files both count as known, in the same '/'-separated relative
    // form built below.
    std::set<juce::String> known;
    for (const auto& entry : list.entries)
        known.insert (entry.path);
    for (const auto& own : list.ownFiles)
        known.insert (own);

    const fs::path root (folder.getFullPathName().toStdString());
    juce::StringArray extra;
    std::error_code error;
    fs::recursive_directory_iterator walk (root, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment (error))
    {
        // A link to a folder is not skipped: it is compared as a path of its own, and since links
        // are not followed its contents are never walked.
        if (walk->is_directory (error) && !walk->is_symlink (error))
            continue;

        const auto path = juce::String::fromUTF8 (walk->path().lexically_relative (root).generic_string().c_str());
        if (known.count (path) == 0)
            extra.add (path);
    }
    // sort (false) is case-sensitive, giving a fixed order in the log.
    extra.sort (false);
    return extra;
}
} // namespace

//==============================================================================
juce::String formatCount (int count)
{
    // Works on the magnitude and adds the sign last. E.g. 1204: digits "1204", length 4; a comma
    // goes before index 1 because (4 - 1) % 3 == 0, giving "1,204".
    auto digits = juce::String (count < 0 ? -count : count);
    juce::String grouped;
    for (int i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0)
            grouped << ",";
        grouped << digits[i];
    }
    return (count < 0 ? "-" : "") + grouped;
}

juce::String describe (Damage damage)
{
    switch (damage)
    {
        case Damage::missing:
            return "missing";
        case Damage::replacedByLink:
            return "replaced by something that is not the installed file";
        case Damage::sizeDiffers:
            return "size differs";
        case Damage::contentDiffers:
            return "modified";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

juce::String Report::sentence() const
{
    if (cancelled)
        return "Verification was cancelled.";

    // Extra files do not change the sentence; they appear only in detailLines.
    if (damaged.empty())
        return "All " + formatCount (filesChecked) + (filesChecked == 1 ? " file is intact." : " files are intact.");

    const auto count = static_cast<int> (damaged.size());
    return formatCount (count) + (count == 1 ? " file is damaged or missing." : " files are damaged or missing.");
}

juce::StringArray Report::detailLines() const
{
    juce::StringArray lines;
    for (const auto& finding : damaged)
        lines.add (describe (finding.damage) + ": " + finding.path);
    for (const auto& path : extra)
        lines.add ("extra file, left in place: " + path);
    return lines;
}

Report verify (const juce::File& folder, const InstalledFileList& list, const Progress& progress,
               const std::atomic<bool>* cancel)
{
    Report report;
    report.source = list.source;

    // Size first: only files whose size is right are read.
    std::vector<const InstalledFileList::Entry*> toRead;
    juce::int64 bytesTotal = 0;

    // filesChecked counts every listed entry, including those found missing.
    for (const auto& entry : list.entries)
    {
        ++report.filesChecked;
        const auto file = folder.getChildFile (entry.path);

        struct stat info
        {
        };
        // lstat does not follow links, so a link where a file belongs is seen as a link.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        {
            report.damaged.push_back ({entry.path, Damage::missing});
            continue;
        }

        if (entry.isLink)
        {
            // For a link only its target text is compared; what it points at is never read.
            if (!S_ISLNK (info.st_mode))
                report.damaged.push_back ({entry.path, Damage::replacedByLink});
            else if (std::error_code error;
                     juce::String::fromUTF8 (fs::read_symlink (file.getFullPathName().toStdString(), error).c_str()) !=
                     entry.linkTarget)
                report.damaged.push_back ({entry.path, Damage::contentDiffers});
            continue;
        }

        if (!S_ISREG (info.st_mode))
        {
            report.damaged.push_back ({entry.path, Damage::replacedByLink});
            continue;
        }

        // A size of -1 (a seal read without sizes) skips this check; a wrong size is reported
        // without reading the file.
        if (entry.size >= 0 && static_cast<juce::int64> (info.st_size) != entry.size)
        {
            report.damaged.push_back ({entry.path, Damage::sizeDiffers});
            continue;
        }

        toRead.push_back (&entry);
        // bytesTotal sums the lstat sizes of only the files still to be read, the total that
        // progress is measured against.
        bytesTotal += static_cast<juce::int64> (info.st_size);
    }

    // One 1 MiB buffer is reused for every file.
    constexpr size_t bufferSize = 1 << 20;
    juce::HeapBlock<unsigned char> buffer (bufferSize);
    juce::int64 bytesDone = 0;

    for (const auto* entry : toRead)
    {
        const auto result = compareContent (folder.getChildFile (entry->path), *entry, buffer, bufferSize, bytesDone,
                                            bytesTotal, progress, cancel);
        // A cancelled check returns at once with the findings so far, unsorted and without extra
        // files; isIntact is false for it.
        if (result == ReadResult::cancelled)
        {
            report.cancelled = true;
            return report;
        }
        if (result == ReadResult::replaced)
            report.damaged.push_back ({entry->path, Damage::replacedByLink});
        else if (result == ReadResult::differs)
            report.damaged.push_back ({entry->path, Damage::contentDiffers});
    }

    // Findings were added in two passes, so sorting by path merges them into one order.
    std::sort (report.damaged.begin(), report.damaged.end(),
               [] (const Finding& a, const Finding& b) { return a.path.compare (b.path) < 0; });
    report.extra = findExtraFiles (folder, list);
    return report;
}
} // namespace installedFileVerifier
