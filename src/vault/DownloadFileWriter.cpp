#include "vault/DownloadFileWriter.h"

#include "platform/BackgroundWork.h"
#include "platform/DurableFile.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <vector>

namespace
{
/** Bytes per write. Larger writes make the kernel cache the file in large pages, which grow costly to find once the
    machine has written a few hundred MiB (measured here: 256 MiB in 2 MiB writes went from 0.08 s to 0.3-1.5 s
    after a few files, while 256 KiB writes held at 0.07-0.09 s for several times as long). */
constexpr size_t writeSize = 256 << 10;
} // namespace

/** Shared with the worker, which may still hold it for a moment after the writer's destructor has returned. */
struct DownloadFileWriter::State
{
    State (int descriptor, EVP_MD_CTX* context)
        : fd (descriptor)
        , digest (context)
    {
        for (int i = 0; i < blockCount; ++i)
        {
            blocks.emplace_back (blockSize);
            freeBlocks.push_back (i);
        }
    }

    struct Filled
    {
        int block = -1;
        size_t size = 0;
    };

    /** The worker's loop: every handed-over block, in order, until told to stop. */
    void run()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            workReady.wait (guard, [this] { return stopping || !filled.empty(); });
            if (stopping)
                break;

            const auto item = filled.front();
            filled.pop_front();
            busy = true;
            const bool skip = failedErrno != 0;
            guard.unlock();

            // After a failure the blocks are only given back, so that the receiving thread never waits for ever.
            const int error = skip ? 0 : writeBlock (item);

            guard.lock();
            busy = false;
            if (error != 0 && failedErrno == 0)
                failedErrno = error;
            freeBlocks.push_back (item.block);
            workDone.notify_all();
        }
        finished = true;
        workDone.notify_all();
    }

    /** 0, or the errno of what failed (EIO when the digest refused the bytes). */
    int writeBlock (const Filled& item)
    {
        const auto* data = blocks[(size_t)item.block].getData();
        if (EVP_DigestUpdate (digest, data, item.size) != 1)
            return EIO;

        for (size_t done = 0; done < item.size; done += writeSize)
            if (!durableFile::writeAll (fd, static_cast<const char*> (data) + done,
                                        juce::jmin (writeSize, item.size - done)))
                return errno != 0 ? errno : EIO;

#if defined(__linux__)
        // Writeback starts now, while the transfer goes on.
        const auto end = ::lseek (fd, 0, SEEK_CUR);
        if (end >= (off_t)item.size)
            ::sync_file_range (fd, end - (off_t)item.size, (off_t)item.size, SYNC_FILE_RANGE_WRITE);
#endif
        return 0;
    }

    const int fd;
    EVP_MD_CTX* const digest;
    std::vector<juce::MemoryBlock> blocks;

    std::mutex lock;
    std::condition_variable workReady, workDone;
    std::deque<Filled> filled;
    std::vector<int> freeBlocks;
    bool busy = false, stopping = false, started = false, finished = false;
    int failedErrno = 0;
};

DownloadFileWriter::DownloadFileWriter (int fd, EVP_MD_CTX* digest)
    : state (std::make_shared<State> (fd, digest))
{
}

DownloadFileWriter::~DownloadFileWriter()
{
    std::unique_lock<std::mutex> guard (state->lock);
    state->stopping = true;
    state->workReady.notify_all();
    if (state->started)
        state->workDone.wait (guard, [this] { return state->finished; });
}

bool DownloadFileWriter::start()
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->started = true;
    }

    if (backgroundWork::launch ("ORVEN write", [s = state] { s->run(); }))
        return true;

    const std::lock_guard<std::mutex> guard (state->lock);
    state->started = false;
    return false;
}

bool DownloadFileWriter::append (const char* data, size_t size)
{
    while (size > 0)
    {
        if (current < 0)
        {
            std::unique_lock<std::mutex> guard (state->lock);
            if (!state->started)
                return false;
            state->workDone.wait (guard, [this] { return !state->freeBlocks.empty() || state->failedErrno != 0; });
            if (state->failedErrno != 0)
                return false;
            current = state->freeBlocks.back();
            state->freeBlocks.pop_back();
            currentFilled = 0;
        }

        const auto n = juce::jmin (size, blockSize - currentFilled);
        std::memcpy (static_cast<char*> (state->blocks[(size_t)current].getData()) + currentFilled, data, n);
        currentFilled += n;
        data += n;
        size -= n;

        if (currentFilled == blockSize && !handOverCurrent())
            return false;
    }
    return true;
}

bool DownloadFileWriter::handOverCurrent()
{
    const std::lock_guard<std::mutex> guard (state->lock);
    if (current >= 0)
    {
        if (currentFilled > 0)
        {
            state->filled.push_back ({current, currentFilled});
            state->workReady.notify_all();
        }
        else
        {
            state->freeBlocks.push_back (current);
        }
        current = -1;
        currentFilled = 0;
    }
    return state->failedErrno == 0;
}

bool DownloadFileWriter::drain()
{
    handOverCurrent();
    std::unique_lock<std::mutex> guard (state->lock);
    if (!state->started)
        return state->filled.empty();
    state->workDone.wait (guard, [this] { return (state->filled.empty() && !state->busy) || state->finished; });
    return state->failedErrno == 0 && state->filled.empty();
}

int DownloadFileWriter::failedErrno() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->failedErrno;
}
