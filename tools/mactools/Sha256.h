#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

/** Incremental SHA-256 (OpenSSL), giving lowercase hexadecimal. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    void update (const void* data, size_t size);

    /** The digest of everything added so far; the object must not be updated afterwards. */
    std::string finishHex();

    /** The raw 32-byte digest; the object must not be updated afterwards. */
    std::string finishRaw();

    static std::string ofText (const std::string& text);

    /** Hashes a regular file without following a final symbolic link. False when it could not be read. */
    static bool ofFile (const std::filesystem::path& file, std::string& hex);

private:
    struct Context;
    std::unique_ptr<Context> context;
};
