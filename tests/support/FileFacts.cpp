/*
 * Reads file-system facts for tests: type, mode bits and owner at a path without following links,
 * the two FIFO paths beside a named pipe's base path, and a JSON object's property names.
 */
#include "support/FileFacts.h"

#include "platform/SecureFifo.h"

#include <sys/stat.h>

namespace orvenTest
{
PathEntry entryAt (const juce::File& path)
{
    struct stat info
    {
    };
    PathEntry entry;
    // On failure, a missing path included, every field keeps its default, so exists is false.
    if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return entry;
    entry.exists = true;
    entry.fifo = S_ISFIFO (info.st_mode);
    entry.directory = S_ISDIR (info.st_mode);
    entry.file = S_ISREG (info.st_mode);
    entry.link = S_ISLNK (info.st_mode);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type
    // bits.
    entry.permissions = info.st_mode & 07777;
    entry.owner = info.st_uid;
    return entry;
}

juce::File fifoIn (const juce::String& pipeName)
{
    return juce::File (SecureFifo::getBasePath (pipeName) + "_in");
}

juce::File fifoOut (const juce::String& pipeName)
{
    return juce::File (SecureFifo::getBasePath (pipeName) + "_out");
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}
} // namespace orvenTest
