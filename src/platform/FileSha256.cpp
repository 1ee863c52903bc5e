/*
 * Hashes a file with OpenSSL's EVP SHA-256, reading it through a raw descriptor in chunks. Small
 * RAII holders close the descriptor and free the digest context on every return, so each failure
 * simply returns the empty string.
 */
#include "platform/FileSha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace fileSha256
{
namespace
{
struct DigestContextDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};

struct Descriptor
{
    explicit Descriptor (int f)
        : fd (f)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    const int fd;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};
} // namespace

juce::String compute (const juce::File& file)
{
    // 1 << 20 is 1,048,576 bytes, the size of both the buffer and each read.
    constexpr size_t chunkSize = 1 << 20;

    const Descriptor input (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (input.fd < 0)
        return {};

#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise (input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context (EVP_MD_CTX_new());
    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    juce::HeapBlock<unsigned char> buffer (chunkSize);

    for (;;)
    {
        // A read of zero bytes marks the end of the file. An empty file therefore goes straight to
        // the final step and yields the digest of no bytes.
        const auto bytesRead = ::read (input.fd, buffer.get(), chunkSize);
        if (bytesRead == 0)
            break;

        if (bytesRead < 0)
        {
            if (errno == EINTR)
                continue;
            return {}; // a digest of part of the file would describe a file that does not exist
        }

        if (EVP_DigestUpdate (context.get(), buffer.get(), (size_t)bytesRead) != 1)
            return {};
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // SHA-256 gives 32 bytes; any other length is refused rather than formatted.
    if (EVP_DigestFinal_ex (context.get(), digest, &digestLength) != 1 || digestLength != 32)
        return {};

    // With a separator of 0 the 32 bytes become 64 hexadecimal characters with nothing between
    // them.
    return juce::String::toHexString (digest, (int)digestLength, 0);
}
} // namespace fileSha256
