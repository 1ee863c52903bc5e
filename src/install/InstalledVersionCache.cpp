/*
 * Caches the version read from each application bundle, keyed by its full path, and calls the
 * reader again only when the bundle's Contents/Info.plist looks changed. A property list's
 * identity is its stat data: device, inode, size, and modification and status-change times in
 * nanoseconds.
 */
#include "install/InstalledVersionCache.h"

#include "install/InstalledVersionDetector.h"

#include <sys/stat.h>

namespace
{
juce::int64 nanoseconds (const struct timespec& t)
{
    // E.g. 2 s and 5 ns give 2000000005.
    return (juce::int64)t.tv_sec * 1000000000 + (juce::int64)t.tv_nsec;
}
} // namespace

bool InstalledVersionCache::Identity::operator== (const Identity& other) const noexcept
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

InstalledVersionCache::InstalledVersionCache (Reader readerToUse)
    : reader (readerToUse != nullptr ? std::move (readerToUse) : Reader (InstalledVersionDetector::detectVersionAt))
{
}

InstalledVersionCache::Identity InstalledVersionCache::identityOf (const juce::File& propertyList)
{
    Identity identity;
    struct stat info = {};
    // stat follows a link, so a property list that is a link is known by the file it names.
    if (::stat (propertyList.getFullPathName().toRawUTF8(), &info) != 0)
        return identity;

    identity.exists = true;
    identity.device = (juce::uint64)info.st_dev;
    identity.inode = (juce::uint64)info.st_ino;
    identity.size = (juce::int64)info.st_size;
#if JUCE_MAC
    identity.modifiedNs = nanoseconds (info.st_mtimespec);
    identity.changedNs = nanoseconds (info.st_ctimespec);
#else
    identity.modifiedNs = nanoseconds (info.st_mtim);
    identity.changedNs = nanoseconds (info.st_ctim);
#endif
    return identity;
}

juce::String InstalledVersionCache::versionAt (const juce::File& location)
{
    // Whatever is not a bundle directory has no version, and finding that out starts no process.
    if (!location.isDirectory() || !location.hasFileExtension ("app"))
    {
        // Drops any cached version, so a bundle later put at this path is read afresh.
        entries.erase (location.getFullPathName());
        return {};
    }

    // A missing property list gives an identity with exists false, which still matches a cached
    // missing one, so the reader is not run again for it.
    const auto identity = identityOf (location.getChildFile ("Contents/Info.plist"));
    const auto key = location.getFullPathName();
    if (const auto kept = entries.find (key); kept != entries.end() && kept->second.identity == identity)
        return kept->second.version;

    auto version = reader (location);
    entries[key] = {identity, version};
    return version;
}
