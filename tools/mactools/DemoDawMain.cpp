// orven-demo-daw: builds the "ORVEN DAW 13.0.0" installer image that the test download server publishes, the
// previous release's image "ORVEN DAW 12.0.0" (what a delta update patches), and a placeholder for the Windows
// asset. The output depends only on the padding size: fixed file contents, modes and order, generated padding and no
// time stamps, so every build gives the same bytes.
//
// The two releases differ as real ones do: the version texts, a rebuilt engine, and one factory bank that 13.0.0
// adds in the middle of the library; everything else is the same bytes, shifted.
//
//   orven-demo-daw --output FOLDER [--padding-mib N]

#include "CodeSignature.h"
#include "DiskImage.h"
#include "FileSystemUtilities.h"
#include "Sha256.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const char* const macImageName = "ORVEN-DAW-13.0.0-mac-universal2.dmg";
const char* const previousMacImageName = "ORVEN-DAW-12.0.0-mac-universal2.dmg";
const char* const currentVersion = "13.0.0";
const char* const previousVersion = "12.0.0";
/** The bank 13.0.0 adds. */
constexpr int addedBank = 9;
const char* const windowsArchiveName = "ORVEN-DAW-13.0.0-windows-x64.zip";
const char* const bundleName = "ORVEN DAW.app";
const char* const executableName = "ORVEN DAW";
constexpr uint64_t mebibyte = 1 << 20;
constexpr uint64_t bankSize = 8 * mebibyte;
constexpr uint64_t engineSize = 256 * 1024;

const char* const infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>en</string>
	<key>CFBundleDisplayName</key>
	<string>ORVEN DAW</string>
	<key>CFBundleExecutable</key>
	<string>ORVEN DAW</string>
	<key>CFBundleIdentifier</key>
	<string>com.orvendaw.app</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>ORVEN DAW</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>13.0.0</string>
	<key>CFBundleVersion</key>
	<string>13.0.0</string>
	<key>LSMinimumSystemVersion</key>
	<string>12.0</string>
	<key>NSHighResolutionCapable</key>
	<true/>
</dict>
</plist>
)";

const char* const enginePlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>OrvenEngine</string>
	<key>CFBundleIdentifier</key>
	<string>com.orvendaw.engine</string>
	<key>CFBundlePackageType</key>
	<string>FMWK</string>
	<key>CFBundleShortVersionString</key>
	<string>13.0.0</string>
</dict>
</plist>
)";

const char* const entitlementsPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>com.apple.security.cs.disable-library-validation</key>
	<true/>
	<key>com.apple.security.device.audio-input</key>
	<true/>
</dict>
</plist>
)";

// The application itself: a real program that runs when the hub opens the bundle. It notes each launch where a
// test can see it and exits.
const char* const launcherScript = R"(#!/bin/sh
# ORVEN DAW 13.0.0 (demo build)
state="${XDG_STATE_HOME:-$HOME/.local/state}/ORVEN DAW"
mkdir -p "$state" && echo "ORVEN DAW 13.0.0 opened $*" >> "$state/launches.log"
echo "ORVEN DAW 13.0.0"
)";

const char* const windowsReadme =
    "ORVEN DAW 13.0.0 for Windows 10/11 64-bit\r\n"
    "\r\n"
    "Placeholder archive published beside the macOS image by the test download server.\r\n";

bool fail (const std::string& text)
{
    std::cerr << "orven-demo-daw: " << text << '\n';
    return false;
}

bool makeFolder (const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories (folder, ec);
    return (!ec && ::chmod (folder.c_str(), 0755) == 0) || fail (folder.string() + ": could not be created");
}

/** The release's own text: every "13.0.0" of the current release's texts as `version`. */
std::string forVersion (std::string text, const std::string& version)
{
    for (auto at = text.find (currentVersion); at != std::string::npos; at = text.find (currentVersion, at + 1))
        text.replace (at, std::strlen (currentVersion), version);
    return text;
}

bool writeText (const fs::path& file, const std::string& text, unsigned mode)
{
    std::string error;
    return fsUtil::writeSmallFile (file, text, mode, error) || fail (error);
}

bool makeLink (const std::string& target, const fs::path& link)
{
    return ::symlink (target.c_str(), link.c_str()) == 0 || fail (link.string() + ": " + std::strerror (errno));
}

/** Incompressible, reproducible content: a splitmix64 stream seeded per file, each file's stream its own. */
bool writeGenerated (const fs::path& file, uint64_t size, uint64_t seed, unsigned mode)
{
    fsUtil::FileHandle out (::open (file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return fail (file.string() + ": " + std::strerror (errno));

    std::vector<uint64_t> block (mebibyte / sizeof (uint64_t));
    // The seed goes through the mixer first: seeds that differ by one must not give the same stream one word apart,
    // or every file would be a shifted copy of every other and no release could differ from another.
    uint64_t state = seed + 0x632be59bd9b4e019ull;
    state = (state ^ (state >> 30)) * 0xbf58476d1ce4e5b9ull;
    state = (state ^ (state >> 27)) * 0x94d049bb133111ebull;
    state ^= state >> 31;
    while (size > 0)
    {
        for (auto& word : block)
        {
            uint64_t z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = z ^ (z >> 31);
        }
        const auto chunk = std::min<uint64_t> (size, mebibyte);
        if (!fsUtil::writeAll (out.get(), block.data(), (size_t)chunk))
            return fail (file.string() + ": " + std::strerror (errno));
        size -= chunk;
    }
    return ::fchmod (out.get(), mode) == 0 && out.close();
}

bool buildVolume (const fs::path& volume, const fs::path& entitlementsFile, uint64_t paddingMiB,
                  const std::string& version)
{
    const bool previous = version != currentVersion;
    const auto bundle = volume / bundleName;
    const auto contents = bundle / "Contents";
    const auto engine = contents / "Frameworks" / "OrvenEngine.framework";
    const auto library = contents / "Resources" / "Factory Library";

    if (!makeFolder (contents / "MacOS") || !makeFolder (library) ||
        !makeFolder (engine / "Versions" / "A" / "Resources"))
        return false;

    if (!writeText (contents / "Info.plist", forVersion (infoPlist, version), 0644) ||
        !writeText (contents / "PkgInfo", "APPL????", 0644) ||
        !writeText (contents / "MacOS" / executableName, forVersion (launcherScript, version), 0755) ||
        !writeText (engine / "Versions" / "A" / "Resources" / "Info.plist", forVersion (enginePlist, version), 0644) ||
        !writeGenerated (engine / "Versions" / "A" / "OrvenEngine", engineSize, previous ? 1200 : 0, 0755) ||
        !makeLink ("A", engine / "Versions" / "Current") ||
        !makeLink ("Versions/Current/OrvenEngine", engine / "OrvenEngine") ||
        !makeLink ("Versions/Current/Resources", engine / "Resources") ||
        !makeLink ("/Applications", volume / "Applications"))
        return false;

    auto remaining = paddingMiB * mebibyte;
    for (int bank = 1; remaining > 0; ++bank)
    {
        const auto size = std::min (remaining, bankSize);
        remaining -= size;
        if (previous && bank == addedBank)
            continue;

        char name[64];
        std::snprintf (name, sizeof (name), "Factory Bank %02d.orvenbank", bank);
        if (!writeGenerated (library / name, size, (uint64_t)bank, 0644))
            return false;
    }

    if (!writeText (entitlementsFile, entitlementsPlist, 0644))
        return false;

    codeSignature::SignOptions options;
    options.identifier = "com.orvendaw.app";
    options.runtime = true;
    options.entitlementsFile = entitlementsFile;

    std::string error;
    return codeSignature::sign (bundle, options, error) || fail (error);
}

bool buildWindowsPlaceholder (const fs::path& archive)
{
    const auto partial = fs::path (archive.string() + ".partial");
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (windowsReadme, std::strlen (windowsReadme), false), 0,
                      "ORVEN DAW 13.0.0/README.txt", juce::Time (2026, 7, 20, 0, 0, 0, 0, true));

    const juce::File partialFile (partial.string());
    partialFile.deleteFile();
    {
        juce::FileOutputStream out (partialFile);
        if (!out.openedOk() || !builder.writeToStream (out, nullptr))
            return fail (partial.string() + ": could not be written");
        out.flush();
        if (out.getStatus().failed())
            return fail (partial.string() + ": could not be written");
    }
    return (::chmod (partial.c_str(), 0644) == 0 && ::rename (partial.c_str(), archive.c_str()) == 0) ||
           fail (archive.string() + ": " + std::strerror (errno));
}

juce::var describeAsset (const fs::path& file)
{
    std::string digest;
    std::error_code ec;
    const auto size = fs::file_size (file, ec);
    if (ec || !Sha256::ofFile (file, digest))
        return {};

    auto* object = new juce::DynamicObject();
    object->setProperty ("file", juce::String (file.filename().string()));
    object->setProperty ("sizeBytes", (juce::int64)size);
    object->setProperty ("sha256", juce::String (digest));
    std::cout << file.filename().string() << " size=" << size << " sha256=" << digest << '\n';
    return juce::var (object);
}
} // namespace

int main (int argc, char** argv)
{
    fs::path output;
    uint64_t paddingMiB = 128;
    bool understood = true;
    for (int i = 1; i < argc && understood; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--padding-mib" && i + 1 < argc)
            paddingMiB = std::strtoull (argv[++i], nullptr, 10);
        else
            understood = false;
    }
    if (!understood || output.empty())
    {
        std::cerr << "usage: orven-demo-daw --output FOLDER [--padding-mib N]\n";
        return 2;
    }

    ::umask (022);
    const auto work = output / ".demo-work";
    const auto volume = work / "volume";
    std::string error;

    const auto previousVolume = work / "previous";
    const bool built = makeFolder (output) && fsUtil::removeTree (work, error) && makeFolder (volume) &&
                       buildVolume (volume, work / "entitlements.plist", paddingMiB, currentVersion) &&
                       (diskImage::make (volume, output / macImageName, error) || fail (error)) &&
                       makeFolder (previousVolume) &&
                       buildVolume (previousVolume, work / "entitlements.plist", paddingMiB, previousVersion) &&
                       (diskImage::make (previousVolume, output / previousMacImageName, error) || fail (error)) &&
                       buildWindowsPlaceholder (output / windowsArchiveName);

    fsUtil::removeTree (work, error);
    if (!built)
        return 1;

    auto* assets = new juce::DynamicObject();
    juce::var summary (assets);
    assets->setProperty ("mac", describeAsset (output / macImageName));
    assets->setProperty ("win", describeAsset (output / windowsArchiveName));
    assets->setProperty ("previousMac", describeAsset (output / previousMacImageName));
    assets->setProperty ("paddingMiB", (juce::int64)paddingMiB);
    if (!writeText (output / "demo-assets.json", juce::JSON::toString (summary, false).toStdString() + "\n", 0644))
        return 1;
    return 0;
}
