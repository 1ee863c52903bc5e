/*
 * Rebuilds an installer from a zstd patch against the vaulted one. The old file is mapped
 * read-only and given to the decoder as its reference prefix. The output is created new and
 * preallocated to its expected size, written in 1 MiB blocks, and hashed with SHA-256 as it goes.
 * The small RAII holders close descriptors, unmap and free contexts on every early return, and
 * each failure returns an Outcome with only a reason set. On success the outcome carries the
 * length, the hex digest and the file's device and inode.
 */
#include "vault/DeltaPatch.h"

#include <openssl/evp.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** Output gathered into writes of this size. */
constexpr size_t writeSize = 1 << 20;

// Owns one descriptor (-1 for none) and closes it when destroyed; copying is deleted, so it is
// closed only once.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor (int descriptor)
        : fd (descriptor)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
};

struct Mapping
{
    // MAP_FAILED stands until mmap succeeds, so the destructor unmaps only a real mapping.
    void* address = MAP_FAILED;
    size_t size = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            ::munmap (address, size);
    }
};

struct DCtxDeleter
{
    void operator() (ZSTD_DCtx* context) const { ZSTD_freeDCtx (context); }
};

struct DigestDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};

deltaPatch::Outcome failure (const juce::String& reason)
{
    deltaPatch::Outcome outcome;
    outcome.reason = reason;
    return outcome;
}

juce::String systemReason (const juce::String& what, int error)
{
    // For ENOSPC this reads like "the patched installer cannot be written (No space left on
    // device)".
    return what + " (" + juce::String (std::strerror (error)) + ")";
}

// Loops over short writes and retries EINTR; a write of 0 bytes counts as EIO, so the loop cannot
// spin.
bool writeAll (int fd, const char* data, size_t size, int& error)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

/** Test builds only: told after each block of output reaches the file (a crash test stops the process there). */
void blockWritten (juce::int64 bytesWritten)
{
#if ORVEN_TEST_HOOKS
    if (const auto hook = deltaPatch::ScopedBlockWrittenHook::current())
        (*hook) (bytesWritten);
#else
    juce::ignoreUnused (bytesWritten);
#endif
}
} // namespace

namespace deltaPatch
{
Outcome apply (const juce::File& reference, const juce::File& patch, const juce::File& output, juce::int64 expectedSize,
               const std::function<bool()>& keepGoing)
{
    // A symbolic link is refused, and the reference must be a non-empty regular file, since mmap
    // of zero bytes fails.
    const Descriptor old (::open (reference.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat oldInfo = {};
    if (old.fd < 0 || ::fstat (old.fd, &oldInfo) != 0 || !S_ISREG (oldInfo.st_mode) || oldInfo.st_size <= 0)
        return failure ("the vaulted installer cannot be read");

    Mapping map;
    map.size = (size_t)oldInfo.st_size;
    map.address = ::mmap (nullptr, map.size, PROT_READ, MAP_PRIVATE, old.fd, 0);
    if (map.address == MAP_FAILED)
        return failure (systemReason ("the vaulted installer cannot be mapped", errno));

    const Descriptor in (::open (patch.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return failure ("the patch cannot be read");

    // O_EXCL makes the call fail if the output already exists; it is created readable by its owner
    // only.
    const Descriptor out (
        ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return failure (systemReason ("the patched installer cannot be created", errno));

    // Room for every byte before the first is decoded: a full volume fails here, not part-way.
    if (const auto error = ::posix_fallocate (out.fd, 0, (off_t)expectedSize); error != 0)
        return failure (systemReason ("no room for the patched installer", error));

    // Declared after the mapping, so the decoder is destroyed before the prefix it references is
    // unmapped.
    std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context (ZSTD_createDCtx());
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest (EVP_MD_CTX_new());
    // windowLogMax caps the window a patch may demand, and refPrefix uses the mapping in place
    // without copying it, so the mapping must stay valid throughout decoding.
    if (context == nullptr || digest == nullptr || EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1 ||
        ZSTD_isError (ZSTD_DCtx_setParameter (context.get(), ZSTD_d_windowLogMax, maxWindowLog)) ||
        ZSTD_isError (ZSTD_DCtx_refPrefix (context.get(), map.address, map.size)))
        return failure ("the decoder could not be set up");

    std::vector<char> inBuffer (ZSTD_DStreamInSize());
    std::vector<char> outBuffer (writeSize);
    juce::int64 written = 0;
    bool frameEnded = false, inputEnded = false;

    while (!frameEnded)
    {
        // Checked once per block of input; an empty function never stops the work.
        if (keepGoing && !keepGoing())
            return failure ("stopped");

        ssize_t n = 0;
        if (!inputEnded)
        {
            n = ::read (in.fd, inBuffer.data(), inBuffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failure (systemReason ("the patch cannot be read", errno));
            // A read of 0 marks the end of the input, but the loop carries on draining what the
            // decoder still holds.
            inputEnded = n == 0;
        }

        // At the end of the input the decoder may still hold output; it must then make progress or the patch is
        // cut short.
        ZSTD_inBuffer input{inBuffer.data(), (size_t)n, 0};
        do
        {
            ZSTD_outBuffer chunk{outBuffer.data(), outBuffer.size(), 0};
            const auto result = ZSTD_decompressStream (context.get(), &chunk, &input);
            if (ZSTD_isError (result))
                return failure ("the patch is corrupt (" + juce::String (ZSTD_getErrorName (result)) + ")");
            // A result of 0 means the frame is fully decoded and flushed.
            frameEnded = result == 0;
            if (inputEnded && chunk.pos == 0 && !frameEnded)
                return failure ("the patch is truncated");
            // The cap is checked before writing: with 1000 expected, 900 written and a 200-byte
            // chunk, the call fails and the file never grows past its preallocation.
            if (written + (juce::int64)chunk.pos > expectedSize)
                return failure ("the patch gives more bytes than the installer has");

            int error = 0;
            if (!writeAll (out.fd, outBuffer.data(), chunk.pos, error))
                return failure (systemReason ("the patched installer cannot be written", error));
            if (EVP_DigestUpdate (digest.get(), outBuffer.data(), chunk.pos) != 1)
                return failure ("the patched installer cannot be hashed");
            written += (juce::int64)chunk.pos;
            if (chunk.pos > 0)
                blockWritten (written);
        } while (!frameEnded && (input.pos < input.size || inputEnded));

        // One frame and nothing after it: the reference prefix holds for one frame only.
        if (frameEnded && (input.pos < input.size || (!inputEnded && ::read (in.fd, inBuffer.data(), 1) != 0)))
            return failure ("the patch is corrupt (data after its frame)");
    }

    // A frame that ends early, for example at 900 of 1000 bytes, fails here.
    if (written != expectedSize)
        return failure ("the patched installer has " + juce::String (written) + " bytes, not " +
                        juce::String (expectedSize));

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    struct stat info = {};
    // SHA-256 gives 32 bytes; posix_fallocate set the file's length to expectedSize, so st_size
    // equal to written also confirms the file has that exact length.
    if (EVP_DigestFinal_ex (digest.get(), hash, &hashLength) != 1 || hashLength != 32 || ::fstat (out.fd, &info) != 0 ||
        (juce::int64)info.st_size != written)
        return failure ("the patched installer cannot be checked");

    Outcome outcome;
    outcome.ok = true;
    outcome.bytesWritten = written;
    // A group size of 0 gives the 64 hex digits with no separators.
    outcome.sha256 = juce::String::toHexString (hash, (int)hashLength, 0);
    outcome.fileDevice = (juce::uint64)info.st_dev;
    outcome.fileInode = (juce::uint64)info.st_ino;
    return outcome;
}
} // namespace deltaPatch
