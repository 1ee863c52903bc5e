/*
 * SHA-256 hashing through OpenSSL's EVP interface, kept behind a private Context so the header
 * needs no OpenSSL types. A Sha256 is set up in the constructor, fed with update, then finished
 * with finishRaw or finishHex. ofText and ofFile wrap that sequence for a string and for a regular
 * file read in 1 MiB chunks.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The EVP object is freed with the Context, so the unique_ptr in Sha256 owns it for its whole
    // life.
    ~Context() { EVP_MD_CTX_free (md); }
};

Sha256::Sha256()
    : context (std::make_unique<Context>())
{
    EVP_DigestInit_ex (context->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, size_t size)
{
    EVP_DigestUpdate (context->md, data, size);
}

std::string Sha256::finishRaw()
{
    // EVP_MAX_MD_SIZE is large enough for any digest, and length reports how many bytes were
    // written: 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context->md, digest, &length);
    return std::string (reinterpret_cast<const char*> (digest), length);
}

std::string Sha256::finishHex()
{
    static const char* const digits = "0123456789abcdef";
    const auto raw = finishRaw();
    std::string hex;
    for (const char c : raw)
    {
        const auto byte = static_cast<unsigned char> (c);
        // Each byte becomes two lowercase hex digits, high nibble first: 0xA7 gives "a7", so 32
        // bytes give 64 characters.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Sha256::ofText (const std::string& text)
{
    Sha256 hash;
    hash.update (text.data(), text.size());
    return hash.finishHex();
}

bool Sha256::ofFile (const std::filesystem::path& file, std::string& hex)
{
    // O_NOFOLLOW and the fstat check turn a link or a non-regular file into false, and hex is
    // written only on success.
    const int fd = ::open (file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info;
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        ::close (fd);
        return false;
    }

    Sha256 hash;
    std::vector<char> buffer (1 << 20);
    for (;;)
    {
        const auto count = ::read (fd, buffer.data(), buffer.size());
        if (count > 0)
        {
            hash.update (buffer.data(), (size_t)count);
            continue;
        }
        // A read of 0 ends the loop. EINTR retries, and any other error closes the file and fails.
        if (count < 0 && errno == EINTR)
            continue;
        ::close (fd);
        if (count < 0)
            return false;
        break;
    }

    hex = hash.finishHex();
    return true;
}
