#pragma once

#include <filesystem>
#include <string>
#include <vector>

/** Small POSIX helpers shared by the stand-in tools. None of them follows a symbolic link unless it says so. */
namespace fsUtil
{
/** Owns a file descriptor. */
class FileHandle
{
public:
    explicit FileHandle (int fileDescriptor = -1)
        : fd (fileDescriptor)
    {
    }
    ~FileHandle();
    FileHandle (const FileHandle&) = delete;
    FileHandle& operator= (const FileHandle&) = delete;

    bool valid() const noexcept { return fd >= 0; }
    int get() const noexcept { return fd; }

    /** Closes now; false when close reported an error (a failed delayed write). */
    bool close();

private:
    int fd;
};

/** Writes everything, retrying after interruptions. */
bool writeAll (int fd, const void* data, size_t size);

/** Reads until the count is reached or the end of the file; returns the count read (0 at the end or on error). */
size_t readFully (int fd, void* data, size_t size);

/** The names inside a folder, without "." and "..", in no particular order. */
bool listDirectory (const std::filesystem::path& folder, std::vector<std::string>& names, std::string& error);

bool readLink (const std::filesystem::path& link, std::string& target, std::string& error);

/** Reads a small regular file (not through a final link). */
bool readSmallFile (const std::filesystem::path& file, std::string& text);

/** Creates or replaces a file (never through a link) with the text and mode. */
bool writeSmallFile (const std::filesystem::path& file, const std::string& text, unsigned mode, std::string& error);

/** Gives the owner full access to every folder below and including the path, so that it can be emptied. */
void makeTreeWritable (const std::filesystem::path& path);

/** Removes a file, link or folder tree, making read-only folders writable first. */
bool removeTree (const std::filesystem::path& path, std::string& error);
} // namespace fsUtil
