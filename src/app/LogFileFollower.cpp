#include "app/LogFileFollower.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** The length of the bytes up to the last complete UTF-8 character: a character cut by the end of a read is kept
    back for the next one. Invalid sequences count as complete (they are shown as they are). */
size_t completeUtf8Length (const char* data, size_t size)
{
    size_t start = size;
    int continuationBytes = 0;
    while (start > 0 && continuationBytes < 3 && (static_cast<unsigned char> (data[start - 1]) & 0xc0) == 0x80)
    {
        --start;
        ++continuationBytes;
    }
    if (start == 0)
        return size;

    const auto lead = static_cast<unsigned char> (data[start - 1]);
    const int needed = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
    return lead >= 0xc0 && continuationBytes < needed ? start - 1 : size;
}

/** Reads exactly the range, or less when the file ended meanwhile. */
juce::MemoryBlock readRange (int fd, juce::int64 from, juce::int64 length)
{
    juce::MemoryBlock bytes ((size_t)length);
    size_t done = 0;
    while (done < (size_t)length)
    {
        const auto got = ::pread (fd, static_cast<char*> (bytes.getData()) + done, (size_t)length - done,
                                  (off_t)(from + (juce::int64)done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    bytes.setSize (done);
    return bytes;
}

/** A file descriptor closed when it goes out of scope. */
struct ScopedFd
{
    explicit ScopedFd (int descriptor)
        : fd (descriptor)
    {
    }
    ~ScopedFd()
    {
        if (fd >= 0)
            ::close (fd);
    }
    const int fd;
};
} // namespace

LogFileFollower::LogFileFollower (juce::File fileToFollow, int keep)
    : file (std::move (fileToFollow))
    , keepBytes (juce::jmax (1, keep))
{
}

LogFileFollower::Update LogFileFollower::poll()
{
    const ScopedFd opened (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    if (opened.fd < 0 || ::fstat (opened.fd, &info) != 0 || !S_ISREG (info.st_mode))
        return {}; // gone for now: what is shown stays

    const bool sameFile = following && info.st_dev == device && info.st_ino == inode;
    if (!sameFile || info.st_size < offset || info.st_size - offset > keepBytes)
    {
        device = info.st_dev;
        inode = info.st_ino;
        return read (opened.fd, info.st_size, true);
    }

    return read (opened.fd, info.st_size, false);
}

LogFileFollower::Update LogFileFollower::startOver()
{
    following = false;
    return poll();
}

LogFileFollower::Update LogFileFollower::read (int fd, juce::int64 fileSize, bool fromTheEnd)
{
    Update update;

    if (fromTheEnd)
    {
        following = true;
        tail.reset();
        update.startOver = true;

        // One byte more than kept, so that a part beginning at a line's start keeps that line (see below).
        const auto start = fileSize - keepBytes;
        update.olderLinesLeftOut = start > 0;
        offset = update.olderLinesLeftOut ? start - 1 : 0;
    }

    if (fileSize <= offset)
        return update;

    auto bytes = readRange (fd, offset, fileSize - offset);
    offset += (juce::int64)bytes.getSize();

    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    // Older lines are left out whole: the text begins after the first line break read (which may be the byte just
    // before the newest part).
    if (update.olderLinesLeftOut)
    {
        const auto* lineEnd = static_cast<const char*> (std::memchr (data, '\n', size));
        const auto skip = lineEnd != nullptr ? (size_t)(lineEnd - data) + 1 : size;
        data += skip;
        size -= skip;
    }

    juce::MemoryBlock text (tail);
    text.append (data, size);
    const auto complete = completeUtf8Length (static_cast<const char*> (text.getData()), text.getSize());
    tail = juce::MemoryBlock (static_cast<const char*> (text.getData()) + complete, text.getSize() - complete);

    update.text = juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int)complete);
    return update;
}
