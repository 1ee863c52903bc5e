// The disk image stand-ins (make-image, hdiutil attach/detach) and ditto, run as the installer runs them.

#include "support/FileFacts.h"
#include "support/MacBundleFixture.h"
#include "support/TempHome.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>
#include <unistd.h>

using orvenTest::runMacTool;

namespace
{
int modeOf (const juce::File& file)
{
    const auto entry = orvenTest::entryAt (file);
    return entry.exists ? (int)entry.permissions : -1;
}

void setMode (const juce::File& file, int mode)
{
    // ASSERT inside a void helper returns only from the helper. If chmod fails, the test goes on
    // with the old mode and fails later on its own mode checks.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t)mode), 0) << file.getFullPathName();
}

juce::String linkTarget (const juce::File& link)
{
    char buffer[4096];
    // readlink does not add a terminator, so the returned length bounds the string. A negative
    // length, for a missing entry or one that is not a link, gives an empty string.
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), buffer, sizeof (buffer));
    return length < 0 ? juce::String() : juce::String::fromUTF8 (buffer, (int)length);
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    // A fixed seed gives the same bytes on every run, so two trees built with the same seed hold
    // identical large files, as the reproducibility test needs.
    juce::Random random (seed);
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

/** An image written from the documented format, so that the tools are held to README.md and not only to each
    other. */
class ImageBytes
{
public:
    ImageBytes()
    {
        // Header: the 8-byte magic followed by two little-endian 32-bit words, 1 and 0.
        bytes.append ("ORVENDMG", 8);
        u32 (1);
        u32 (0);
    }

    // Entry layout: a kind byte, three zero bytes, mode and path length as 32-bit words, payload
    // length as a 64-bit word, all little-endian, then the UTF-8 path and the payload. A link's
    // payload is its target. For example, entry('F', 0644, "x", text("1")) adds 20 header bytes, 1
    // path byte and 1 payload byte.
    ImageBytes& entry (char kind, juce::uint32 mode, const juce::String& path, const juce::MemoryBlock& payload = {})
    {
        const auto pathBytes = path.toStdString();
        bytes.append (&kind, 1);
        bytes.append ("\0\0\0", 3);
        u32 (mode);
        u32 ((juce::uint32)pathBytes.size());
        u64 ((juce::uint64)payload.getSize());
        bytes.append (pathBytes.data(), pathBytes.size());
        bytes.append (payload.getData(), payload.getSize());
        return *this;
    }

    juce::MemoryBlock finish()
    {
        // An 'E' entry with an empty path and no payload ends the list. The SHA-256 of every byte
        // before it, the end entry included, is appended as 32 raw bytes.
        entry ('E', 0, {});
        auto whole = bytes;
        const juce::SHA256 digest (bytes.getData(), bytes.getSize());
        const auto raw = digest.getRawData();
        whole.append (raw.getData(), raw.getSize());
        return whole;
    }

private:
    void u32 (juce::uint32 v)
    {
        // swapIfBigEndian gives the value in little-endian order on any host, so the expected
        // bytes are the same everywhere.
        const juce::uint32 le = juce::ByteOrder::swapIfBigEndian (v);
        bytes.append (&le, 4);
    }
    void u64 (juce::uint64 v)
    {
        const juce::uint64 le = juce::ByteOrder::swapIfBigEndian (v);
        bytes.append (&le, 8);
    }

    juce::MemoryBlock bytes;
};

juce::MemoryBlock text (const char* t)
{
    // The bytes of a C string without its terminator, the form in which payloads and link targets
    // are stored.
    return juce::MemoryBlock (t, std::strlen (t));
}

class DiskImageToolsTest : public orvenTest::TempHomeTest
{
protected:
    juce::uint32 makeImage (const juce::File& source, const juce::File& image, juce::String& output)
    {
        return runMacTool ("orven-mactools", {"make-image", source.getFullPathName(), image.getFullPathName()}, output);
    }

    juce::uint32 attach (const juce::File& image, const juce::File& mountPoint, juce::String& output)
    {
        // Uses the installer's flags: read-only, not browsed, not opened, at a chosen mount point.
        // It returns the exit code and leaves the printed text in output.
        return runMacTool ("hdiutil",
                           {"attach", image.getFullPathName(), "-nobrowse", "-noautoopen", "-readonly", "-mountpoint",
                            mountPoint.getFullPathName()},
                           output);
    }

    juce::uint32 detach (const juce::File& mountPoint, juce::String& output)
    {
        return runMacTool ("hdiutil", {"detach", mountPoint.getFullPathName()}, output);
    }

    /** A small volume with every kind of entry: modes, an empty file and folder, links, a file larger than the
        tools' 1 MiB buffers and a non-ASCII name. */
    juce::File makeSourceTree (const juce::String& name)
    {
        const auto root = tempRoot().getChildFile (name);
        const auto contents = root.getChildFile ("Tool.app/Contents");
        orvenTest::writeFile (contents.getChildFile ("MacOS/tool"), "#!/bin/sh\necho tool\n");
        orvenTest::writeFile (contents.getChildFile ("Info.plist"), orvenTest::plistText ({}));
        orvenTest::writeFile (contents.getChildFile ("Resources/empty.txt"), "");
        orvenTest::writeFile (contents.getChildFile (juce::String::fromUTF8 ("Resources/Kl\xc3\xa4nge.txt")), "sounds");
        // 3 MiB plus 17 bytes fills the tools' 1 MiB buffer three times and leaves a 17-byte tail,
        // so both full reads and a short last read get exercised.
        contents.getChildFile ("Resources/Large.bin")
            .replaceWithData (randomBytes (3 * 1024 * 1024 + 17, 7).getData(), 3 * 1024 * 1024 + 17);
        contents.getChildFile ("Empty Folder").createDirectory();
        contents.getChildFile ("Frameworks/Engine/Versions/A").createDirectory();
        // The framework link is relative and stays inside the bundle. The Applications link is
        // absolute and points outside the tree, as on a real installer volume.
        orvenTest::makeLinkTo ("A", contents.getChildFile ("Frameworks/Engine/Versions/Current"));
        orvenTest::makeLinkTo ("/Applications", root.getChildFile ("Applications"));

        // Modes are set after all files are written, each to a different value, so any mode that a
        // tool drops or invents shows up.
        setMode (contents.getChildFile ("MacOS/tool"), 0750);
        setMode (contents.getChildFile ("Info.plist"), 0640);
        setMode (contents.getChildFile ("Resources/empty.txt"), 0600);
        setMode (contents.getChildFile ("Empty Folder"), 0700);
        return root;
    }
};

TEST_F (DiskImageToolsTest, AttachDetachRoundTrip)
{
    const auto source = makeSourceTree ("source");
    const auto image = tempRoot().getChildFile ("Tool.dmg");
    const auto mount = tempRoot().getChildFile ("tmp/OrvenHubMount_1");
    juce::String output;
    ASSERT_EQ (makeImage (source, image, output), 0u) << output;

    ASSERT_EQ (attach (image, mount, output), 0u) << output;

    // Same tree, same bytes, links as links; everything read-only.
    juce::Array<juce::File> sourceEntries;
    source.findChildFiles (sourceEntries, juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true,
                           "*", juce::File::FollowSymlinks::no);
    // Tool.app, Contents, the 13 entries below Contents and the root Applications link make 16.
    // Any change to makeSourceTree must update this count.
    ASSERT_EQ (sourceEntries.size(), 16);
    for (const auto& original : sourceEntries)
    {
        const auto relative = original.getRelativePathFrom (source);
        const auto copy = mount.getChildFile (relative);
        // Links are compared by their raw target text and never followed, since the Applications
        // target lies outside the image.
        if (original.isSymbolicLink())
        {
            EXPECT_TRUE (copy.isSymbolicLink()) << relative;
            EXPECT_EQ (linkTarget (copy), linkTarget (original)) << relative;
        }
        else if (original.isDirectory())
        {
            EXPECT_TRUE (copy.isDirectory() && !copy.isSymbolicLink()) << relative;
            // Mounted folders come back 0555 whatever their source mode, so Empty Folder's 0700
            // also reads 0555.
            EXPECT_EQ (modeOf (copy), 0555) << relative;
        }
        else
        {
            juce::MemoryBlock a, b;
            original.loadFileAsData (a);
            copy.loadFileAsData (b);
            EXPECT_TRUE (a == b) << relative;
            // tool, which is 0750 in the source, comes back 0555; every other file, whatever its
            // source mode, comes back 0444.
            EXPECT_EQ (modeOf (copy), relative.endsWith ("tool") ? 0555 : 0444) << relative;
        }
    }
    EXPECT_EQ (modeOf (mount), 0555);

    juce::Array<juce::File> mountedEntries;
    mount.findChildFiles (mountedEntries, juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true,
                          "*", juce::File::FollowSymlinks::no);
    // Hidden entries are skipped on both sides. Equal counts mean the mount shows nothing beyond
    // the copied tree.
    EXPECT_EQ (mountedEntries.size(), sourceEntries.size());

    ASSERT_EQ (detach (mount, output), 0u) << output;
    EXPECT_FALSE (mount.exists());
    // A second detach of the same mount point fails and reports "detach failed", because the
    // folder is gone.
    EXPECT_NE (detach (mount, output), 0u);
    EXPECT_TRUE (output.contains ("detach failed")) << output;
}

TEST_F (DiskImageToolsTest, ImagesAreReproducibleAndFollowTheDocumentedFormat)
{
    const auto a = makeSourceTree ("a");
    // Sleeping past one second gives tree b other timestamps. Equal images then show that the
    // format depends neither on times nor on the order in which entries were created.
    juce::Thread::sleep (1100);
    const auto b = makeSourceTree ("b"); // other times, other inode order
    juce::String output;
    ASSERT_EQ (makeImage (a, tempRoot().getChildFile ("a.dmg"), output), 0u) << output;
    ASSERT_EQ (makeImage (b, tempRoot().getChildFile ("b.dmg"), output), 0u) << output;
    EXPECT_EQ (tempRoot().getChildFile ("a.dmg").getSize(), tempRoot().getChildFile ("b.dmg").getSize());
    EXPECT_TRUE (tempRoot().getChildFile ("a.dmg").hasIdenticalContentTo (tempRoot().getChildFile ("b.dmg")));

    const auto small = tempRoot().getChildFile ("small");
    orvenTest::writeFile (small.getChildFile ("X.app/run"), "run");
    orvenTest::writeFile (small.getChildFile ("X.app-notes"), "notes");
    setMode (small.getChildFile ("X.app/run"), 0755);
    setMode (small.getChildFile ("X.app-notes"), 0644);
    setMode (small.getChildFile ("X.app"), 0755);
    orvenTest::makeLinkTo ("X.app/run", small.getChildFile ("link"));
    ASSERT_EQ (makeImage (small, tempRoot().getChildFile ("small.dmg"), output), 0u) << output;

    // The order is depth-first with siblings sorted by name: X.app, then its child run, then
    // X.app-notes, then link. A plain sort of full paths would put X.app-notes before X.app/run,
    // since '-' sorts before '/'. The link is stored with mode 0777 and its target as payload.
    const auto expected = ImageBytes()
                              .entry ('D', 0755, "X.app")
                              .entry ('F', 0755, "X.app/run", text ("run"))
                              .entry ('F', 0644, "X.app-notes", text ("notes"))
                              .entry ('L', 0777, "link", text ("X.app/run"))
                              .finish();
    juce::MemoryBlock written;
    tempRoot().getChildFile ("small.dmg").loadFileAsData (written);
    EXPECT_TRUE (written == expected);
}

TEST_F (DiskImageToolsTest, AttachRefusesDamagedOrHostileImagesAndLeavesNothing)
{
    const auto source = makeSourceTree ("source");
    const auto good = tempRoot().getChildFile ("good.dmg");
    juce::String output;
    ASSERT_EQ (makeImage (source, good, output), 0u) << output;
    juce::MemoryBlock goodBytes;
    good.loadFileAsData (goodBytes);

    const auto outside = tempRoot().getChildFile ("outside");
    outside.createDirectory();

    auto flipped = goodBytes;
    // Flipping one bit in the middle leaves the size unchanged, so only the digest check can catch
    // it.
    static_cast<char*> (flipped.getData())[goodBytes.getSize() / 2] ^= 1;
    auto truncated = goodBytes;
    // One byte short and one byte extra: each shifts where the trailing digest should sit.
    truncated.setSize (goodBytes.getSize() - 1);
    auto extended = goodBytes;
    extended.append ("x", 1);

    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
    };
    // The hand-built cases carry a correct digest, so they must be refused because of what their
    // entries say: a path leaving the mount, an absolute path, a file written through a link, a
    // file whose folder was never created, a repeated path, a file named like the volume marker,
    // and an unknown kind.
    const Case cases[] = {
        {"flipped byte", flipped},
        {"truncated", truncated},
        {"trailing byte", extended},
        {"not an image", text ("just text, long enough to fill a header and more")},
        {"escaping path", ImageBytes().entry ('F', 0644, "../outside/escaped", text ("x")).finish()},
        {"absolute path",
         ImageBytes().entry ('F', 0644, outside.getChildFile ("abs").getFullPathName(), text ("x")).finish()},
        {"write through a link", ImageBytes()
                                     .entry ('L', 0777, "a", text (outside.getFullPathName().toRawUTF8()))
                                     .entry ('F', 0644, "a/b", text ("x"))
                                     .finish()},
        {"file before its folder", ImageBytes().entry ('F', 0644, "dir/b", text ("x")).finish()},
        {"duplicate", ImageBytes().entry ('F', 0644, "x", text ("1")).entry ('F', 0644, "x", text ("2")).finish()},
        {"forged volume marker", ImageBytes().entry ('F', 0444, ".orven-volume", text ("mountpoint=/")).finish()},
        {"unknown kind", ImageBytes().entry ('Q', 0644, "x").finish()},
    };

    for (const auto& c : cases)
    {
        const auto image = tempRoot().getChildFile ("bad.dmg");
        image.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        const auto mount = tempRoot().getChildFile ("mnt");
        // All cases reuse "mnt", so a folder left behind by one refusal would also fail the next
        // case.
        EXPECT_NE (attach (image, mount, output), 0u) << c.label;
        EXPECT_TRUE (output.startsWith ("hdiutil: attach failed - ")) << c.label << ": " << output;
        EXPECT_FALSE (mount.exists()) << c.label;
        // outside must stay empty after every case; none of the escaping entries may land there,
        // even briefly.
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.label;
        EXPECT_FALSE (tempRoot().getChildFile ("escaped").exists()) << c.label;
    }

    // A mount point that is not empty is not used, and what it holds stays.
    const auto busy = tempRoot().getChildFile ("busy");
    orvenTest::writeFile (busy.getChildFile ("keep.txt"), "keep");
    // A mount point that already holds files is refused, and its contents are left exactly as they
    // were.
    EXPECT_NE (attach (good, busy, output), 0u);
    EXPECT_EQ (busy.getChildFile ("keep.txt").loadFileAsString(), "keep");
    EXPECT_EQ (busy.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A missing image fails with the same message prefix as a damaged one.
    EXPECT_NE (attach (tempRoot().getChildFile ("missing.dmg"), tempRoot().getChildFile ("m2"), output), 0u);
    EXPECT_TRUE (output.startsWith ("hdiutil: attach failed - ")) << output;
}

TEST_F (DiskImageToolsTest, DetachRemovesOnlyFoldersThatAttachMade)
{
    const auto ordinary = tempRoot().getChildFile ("ordinary");
    orvenTest::writeFile (ordinary.getChildFile ("precious.txt"), "keep");

    const auto forged = tempRoot().getChildFile ("forged");
    // The marker in this folder names a different mountpoint, so detach must not treat the folder
    // as one that attach made.
    orvenTest::writeFile (forged.getChildFile (".orven-volume"),
                          "orven-mactools attached volume\nimage=/x.dmg\nmountpoint=/somewhere/else\n");
    orvenTest::writeFile (forged.getChildFile ("precious.txt"), "keep");

    juce::String output;
    for (const auto& folder : {ordinary, forged, tempRoot().getChildFile ("missing")})
    {
        // Each of these folders fails with exit code 1 and the "detach failed" prefix, and
        // precious.txt survives in each.
        EXPECT_EQ (detach (folder, output), 1u) << folder.getFullPathName();
        EXPECT_TRUE (output.startsWith ("hdiutil: detach failed - ")) << output;
    }
    EXPECT_TRUE (ordinary.getChildFile ("precious.txt").existsAsFile());
    EXPECT_TRUE (forged.getChildFile ("precious.txt").existsAsFile());

    // -force is accepted as the installer's second attempt.
    const auto source = makeSourceTree ("source");
    const auto image = tempRoot().getChildFile ("Tool.dmg");
    const auto mount = tempRoot().getChildFile ("mnt");
    ASSERT_EQ (makeImage (source, image, output), 0u) << output;
    ASSERT_EQ (attach (image, mount, output), 0u) << output;
    // -force is accepted as an extra argument after the mount point, and the mount is still
    // removed.
    EXPECT_EQ (runMacTool ("hdiutil", {"detach", mount.getFullPathName(), "-force"}, output), 0u) << output;
    EXPECT_FALSE (mount.exists());
}

//==============================================================================
TEST_F (DiskImageToolsTest, DittoCopiesFaithfully)
{
    const auto source = makeSourceTree ("source");
    const auto bundle = source.getChildFile ("Tool.app");
    // Resources at 0750 and Large.bin at 0400 are modes no default would produce, so ditto has to
    // carry them over rather than recompute them.
    setMode (bundle.getChildFile ("Contents/Resources"), 0750);
    setMode (bundle.getChildFile ("Contents/Resources/Large.bin"), 0400);
    const auto past = juce::Time (2020, 0, 2, 3, 4, 5);
    // A modification time set well in the past must survive the copy unchanged.
    bundle.getChildFile ("Contents/Info.plist").setLastModificationTime (past);

    const auto destination = tempRoot().getChildFile ("Applications/.orven-hub-Tool.app.installing-1");
    juce::String output;
    ASSERT_EQ (runMacTool ("ditto", {bundle.getFullPathName(), destination.getFullPathName()}, output), 0u) << output;

    juce::Array<juce::File> entries;
    bundle.findChildFiles (entries, juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    // The lower bound keeps an empty listing from passing the loop without any checks.
    ASSERT_GE (entries.size(), 10);
    for (const auto& original : entries)
    {
        const auto relative = original.getRelativePathFrom (bundle);
        const auto copy = destination.getChildFile (relative);
        EXPECT_EQ (copy.isSymbolicLink(), original.isSymbolicLink()) << relative;
        if (original.isSymbolicLink())
        {
            EXPECT_EQ (linkTarget (copy), linkTarget (original)) << relative;
            continue;
        }
        // Modes are compared for folders and files alike; contents are compared only for regular
        // files.
        EXPECT_EQ (modeOf (copy), modeOf (original)) << relative;
        if (original.existsAsFile())
        {
            EXPECT_TRUE (copy.hasIdenticalContentTo (original)) << relative;
        }
    }
    EXPECT_EQ (modeOf (destination), modeOf (bundle));
    EXPECT_EQ (destination.getChildFile ("Contents/Info.plist").getLastModificationTime(), past);
}

TEST_F (DiskImageToolsTest, DittoOffAMountedImageKeepsExecuteBitsAndGivesBackWriteAccess)
{
    const auto source = makeSourceTree ("source");
    const auto image = tempRoot().getChildFile ("Tool.dmg");
    const auto mount = tempRoot().getChildFile ("mnt");
    juce::String output;
    ASSERT_EQ (makeImage (source, image, output), 0u) << output;
    ASSERT_EQ (attach (image, mount, output), 0u) << output;

    const auto copy = tempRoot().getChildFile ("Applications/Tool.app");
    ASSERT_EQ (
        runMacTool ("ditto", {mount.getChildFile ("Tool.app").getFullPathName(), copy.getFullPathName()}, output), 0u)
        << output;
    // Copying off the read-only volume restores owner write: the volume's 0555 becomes 0755 and
    // 0444 becomes 0644. Info.plist was 0640 in the source, yet after the mount it comes back
    // 0644.
    EXPECT_EQ (modeOf (copy), 0755);
    EXPECT_EQ (modeOf (copy.getChildFile ("Contents/MacOS/tool")), 0755);
    EXPECT_EQ (modeOf (copy.getChildFile ("Contents/Info.plist")), 0644);
    EXPECT_EQ (linkTarget (copy.getChildFile ("Contents/Frameworks/Engine/Versions/Current")), "A");
    // The volume's hidden marker lives at the mount root, outside the copied bundle, and must not
    // show up in the copy.
    EXPECT_FALSE (copy.getChildFile (".orven-volume").exists());
    EXPECT_EQ (detach (mount, output), 0u) << output;
}

TEST_F (DiskImageToolsTest, DittoMergesWithoutWritingThroughLinks)
{
    const auto source = tempRoot().getChildFile ("src");
    orvenTest::writeFile (source.getChildFile ("a/file.txt"), "new");
    const auto outsideFile = tempRoot().getChildFile ("outside.txt");
    orvenTest::writeFile (outsideFile, "outside");

    const auto destination = tempRoot().getChildFile ("dst");
    orvenTest::writeFile (destination.getChildFile ("kept.txt"), "kept");
    // The destination's a/file.txt is a link to a file outside. Merging must replace the link
    // itself and never write "new" through it.
    ASSERT_TRUE (orvenTest::makeSymlink (outsideFile, destination.getChildFile ("a/file.txt")));

    juce::String output;
    ASSERT_EQ (runMacTool ("ditto", {source.getFullPathName(), destination.getFullPathName()}, output), 0u) << output;
    EXPECT_FALSE (destination.getChildFile ("a/file.txt").isSymbolicLink());
    EXPECT_EQ (destination.getChildFile ("a/file.txt").loadFileAsString(), "new");
    // kept.txt shows that ditto merges into an existing destination rather than replacing the
    // whole folder.
    EXPECT_EQ (destination.getChildFile ("kept.txt").loadFileAsString(), "kept");
    EXPECT_EQ (outsideFile.loadFileAsString(), "outside");

    // Exit code 1 with a "ditto: " prefix for a missing source; exit code 2 for the unknown option
    // -V.
    EXPECT_EQ (runMacTool ("ditto",
                           {tempRoot().getChildFile ("missing").getFullPathName(), destination.getFullPathName()},
                           output),
               1u);
    EXPECT_TRUE (output.startsWith ("ditto: ")) << output;
    EXPECT_EQ (runMacTool ("ditto", {"-V", source.getFullPathName(), destination.getFullPathName()}, output), 2u);
}
} // namespace
