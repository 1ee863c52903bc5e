#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

/** The versions of installed application bundles, read once and kept until the bundle changes.

    Reading a version starts the defaults tool, a process per bundle; the library rebuilds its list often (every
    manifest result, download and install), and nearly always nothing on disk has changed. So each bundle's version is
    kept together with the identity of its Contents/Info.plist (device, inode, size, modification and change time) and
    read again only when that identity differs: a reinstall writes a new property list, and even one copied with its
    old time stamps gets a new inode and change time.

    Not thread-safe: one owner uses it from one thread.
*/
class InstalledVersionCache
{
public:
    using Reader = std::function<juce::String (const juce::File& location)>;

    /** Reads through `reader` (InstalledVersionDetector::detectVersionAt unless a test gives another). */
    explicit InstalledVersionCache (Reader reader = {});

    /** The version of the bundle at the location, as InstalledVersionDetector::detectVersionAt gives it; read again
        only when the bundle's property list is not the one the kept answer was read from. */
    juce::String versionAt (const juce::File& location);

    /** Forgets every kept version. */
    void clear() { entries.clear(); }

private:
    struct Identity
    {
        bool exists = false;
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0, changedNs = 0;

        bool operator== (const Identity& other) const noexcept;
    };

    struct Entry
    {
        Identity identity;
        juce::String version;
    };

    static Identity identityOf (const juce::File& propertyList);

    Reader reader;
    std::map<juce::String, Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstalledVersionCache)
};
