/*
 * Tests ZipArchiveReader against archives written by the zip tool and against archives built by
 * craftZip and then patched byte by byte. readDirectory reads the central directory under an entry
 * limit and returns a Status. A failure leaves the entry list empty, and extractTo then refuses to
 * run. The patch offsets follow the standard ZIP layout: a 22-byte end record, 46-byte central
 * records and 30-byte local headers, each followed by the name. The tests cover ZIP64, comments,
 * data descriptors, symlink and name checks, overlapping records, and exact byte counts during
 * extraction.
 */
#include "install/ZipArchiveReader.h"

#include "support/CraftedZip.h"
#include "support/FolderPicture.h"
#include "support/TempHome.h"

using orvenTest::CraftedEntry;
using orvenTest::Tree;
using Status = ZipArchiveReader::Status;

namespace
{
/** Bytes that compress, with CR, LF and NUL in them so that any re-encoding shows. */
std::string sampleBytes (size_t size, unsigned seed)
{
    // Each byte is (i * seed + i / 128) mod 251, so values run 0 to 250 and include NUL, LF and
    // CR.
    std::string bytes (size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char> ((i * seed + (i >> 7)) % 251);
    return bytes;
}

class ZipArchiveReaderTest : public orvenTest::TempHomeTest
{
protected:
    juce::File archive() const { return tempRoot().getChildFile ("archive.zip"); }
    juce::File out() const { return tempRoot().getChildFile ("out"); }

    void writeArchive (const std::vector<CraftedEntry>& entries) const
    {
        orvenTest::writeBytes (archive(), orvenTest::craftZip (entries));
    }

    /** Reads and extracts the archive into a fresh folder; the error of a failed extraction. */
    juce::String extract (ZipArchiveReader& reader) const
    {
        // Starts from an empty out folder, so leftovers from an earlier case can't satisfy or
        // block this one.
        out().deleteRecursively();
        out().createDirectory();
        juce::String error;
        // An empty string means success, which lets tests compare the result directly with the
        // expected error.
        return reader.extractTo (out(), error) ? juce::String() : error;
    }
};

TEST_F (ZipArchiveReaderTest, ExtractsWhatTheZipToolWroteByteForByte)
{
    // Besides the root, the tree has six entries: Pack/, two files and Samples/ with two files
    // inside, which is the count the reader is expected to see.
    const Tree tree{{"/", ""},
                    {"Pack/", ""},
                    {"Pack/Empty.txt", ""},
                    {"Pack/Samples/", ""},
                    {"Pack/Samples/Loop.wav", sampleBytes (300000, 7)},
                    {"Pack/Samples/Noise.bin", sampleBytes (70000, 131)},
                    {"Pack/\xc3\x9c"
                     "ber.txt",
                     "umlaut\r\n"}};
    const auto source = tempRoot().getChildFile ("source");
    orvenTest::writeTree (source, tree);

    // Plain, ZIP64 records forced, with an archive comment, and streamed (sizes only in data descriptors).
    struct Variant
    {
        const char* label;
        juce::StringArray arguments;
    };
    // -X leaves out extra file attributes, -fz forces ZIP64 records, -fd forces data descriptors,
    // and -z adds a comment.
    const std::vector<Variant> variants{
        {"plain", {"-q", "-r", "-X", "../archive.zip", "Pack"}},
        {"zip64", {"-q", "-r", "-X", "-fz", "../archive.zip", "Pack"}},
        {"comment", {"-q", "-r", "-X", "-z", "../archive.zip", "Pack"}},
        {"streamed", {"-q", "-r", "-X", "-fd", "../archive.zip", "Pack"}},
    };

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.label);
        archive().deleteFile();
        if (juce::String (variant.label) == "comment")
        {
            // zip reads the comment from standard input; give it one through a second run.
            ASSERT_TRUE (orvenTest::runZip (source, {"-q", "-r", "-X", "../archive.zip", "Pack"}));
            juce::ChildProcess process;
            ASSERT_TRUE (process.start (
                juce::StringArray{"sh", "-c", "echo 'pack comment' | zip -q -z \"$0\"", archive().getFullPathName()}));
            process.waitForProcessToFinish (60000);
            ASSERT_EQ (process.getExitCode(), 0u);
        }
        else
        {
            ASSERT_TRUE (orvenTest::runZip (source, variant.arguments));
        }

        ZipArchiveReader reader (archive());
        // The limit of 10 lies above the six entries.
        ASSERT_EQ (reader.readDirectory (10), Status::ok);
        EXPECT_EQ (reader.getDeclaredEntryCount(), 6u);
        ASSERT_EQ (reader.getEntries().size(), 6u);

        const auto& loop = *std::find_if (reader.getEntries().begin(), reader.getEntries().end(),
                                          [] (const auto& e) { return e.name == "Pack/Samples/Loop.wav"; });
        EXPECT_EQ (loop.uncompressedSize, 300000u);
        // Method 8 is deflate.
        EXPECT_EQ (loop.method, 8);
        EXPECT_FALSE (loop.isSymbolicLink());

        EXPECT_EQ (extract (reader), juce::String());
        EXPECT_EQ (orvenTest::readTree (out()), tree);
        // Only the year is compared, because zip stores a coarse DOS time stamp.
        EXPECT_EQ (out().getChildFile ("Pack/Empty.txt").getLastModificationTime().getYear(),
                   source.getChildFile ("Pack/Empty.txt").getLastModificationTime().getYear());
    }
}

TEST_F (ZipArchiveReaderTest, ReportsLinkAttributesAndSizesAsDeclared)
{
    // Mode 0120777 marks a symbolic link and 040755 a directory. big.wav declares 2147483649
    // bytes, one more than 2^31, with no data behind it.
    writeArchive ({{"Pack/link", "../../etc/passwd", false, {}, {}, 0120777},
                   {"Pack/big.wav", "", true, 2147483649ULL},
                   {"Pack/dir/", "", false, {}, {}, 040755}});

    ZipArchiveReader reader (archive());
    ASSERT_EQ (reader.readDirectory (10), Status::ok);
    const auto& entries = reader.getEntries();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_TRUE (entries[0].isSymbolicLink());
    EXPECT_FALSE (entries[1].isSymbolicLink());
    // The size is reported as declared, even though nothing larger than 2^31 is read here.
    EXPECT_EQ (entries[1].uncompressedSize, 2147483649ULL);
    EXPECT_TRUE (entries[2].isDirectory());
    EXPECT_FALSE (entries[2].isSymbolicLink());

    // Even unchecked by a caller, a link entry is never extracted.
    EXPECT_EQ (extract (reader), "Entry Pack/link is not a safe file or folder.");
    // Extraction stops at the link, so no file of that name is created.
    EXPECT_FALSE (out().getChildFile ("Pack/link").exists());
}

TEST_F (ZipArchiveReaderTest, NamesWithFormatCharactersAreNotWellFormed)
{
    // Each hides or reorders what a file browser shows: right-to-left override, marks, isolates, byte-order mark,
    // zero-width space, soft hyphen, a tag character. The letters around them are fine on their own.
    const struct
    {
        const char* name;
        bool wellFormed;
    } cases[] = {
        {"Pack/evil\xe2\x80\xaegnp.exe", false}, // U+202E
        {"Pack/a\xe2\x80\x8e.wav", false},       // U+200E
        {"Pack/a\xe2\x80\x8f.wav", false},       // U+200F
        {"Pack/\xe2\x81\xa6"
         "a.wav",
         false}, // U+2066
        {"Pack/\xe2\x81\xa9"
         "a.wav",
         false}, // U+2069
        {"Pack/\xef\xbb\xbf"
         "a.wav",
         false}, // U+FEFF
        {"Pack/a\xe2\x80\x8b"
         "b.wav",
         false}, // U+200B
        {"Pack/a\xc2\xad"
         "b.wav",
         false},                               // U+00AD
        {"Pack/a\xf3\xa0\x80\x81.wav", false}, // U+E0001
        {"Pack/\xc3\x9c"
         "ber \xd7\x90.wav",
         true}, // Latin and Hebrew letters, no controls
    };

    for (const auto& c : cases)
    {
        writeArchive ({{c.name, "x"}});
        ZipArchiveReader reader (archive());
        ASSERT_EQ (reader.readDirectory (10), Status::ok) << c.name;
        ASSERT_EQ (reader.getEntries().size(), 1u);
        EXPECT_EQ (reader.getEntries()[0].nameIsWellFormed, c.wellFormed) << c.name;
        // Extraction fails exactly for the names that aren't well-formed.
        EXPECT_EQ (extract (reader).isEmpty(), c.wellFormed) << c.name;
    }
}

TEST_F (ZipArchiveReaderTest, EntryCountIsCheckedBeforeTheDirectoryIsRead)
{
    // An end record claiming 60,000 entries in front of a directory that is not there at all.
    std::string bytes = orvenTest::craftZip ({{"a.txt", "a"}});
    // The end record's entry counts (this disk and total, at offsets 8 and 10) get 60000 written
    // little-endian, low byte first.
    bytes[bytes.size() - 22 + 8] = bytes[bytes.size() - 22 + 10] = static_cast<char> (60000 & 0xff);
    bytes[bytes.size() - 22 + 9] = bytes[bytes.size() - 22 + 11] = static_cast<char> (60000 >> 8);
    orvenTest::writeBytes (archive(), bytes);

    ZipArchiveReader reader (archive());
    // The count exceeds the limit of 50000, and the declared count stays readable after the
    // refusal.
    EXPECT_EQ (reader.readDirectory (50000), Status::badEntryCount);
    EXPECT_EQ (reader.getDeclaredEntryCount(), 60000u);

    writeArchive ({});
    ZipArchiveReader empty (archive());
    // An archive with no entries is refused too.
    EXPECT_EQ (empty.readDirectory (50000), Status::badEntryCount);
}

TEST_F (ZipArchiveReaderTest, RefusesArchivesItCannotExtractFaithfully)
{
    const auto good = orvenTest::craftZip ({{"Pack/a.txt", "alpha", true}, {"Pack/b.txt", "beta"}});
    // The central directory starts before the end record and two central records, each 46 fixed
    // bytes plus a 10-byte name.
    const auto directoryStart = good.size() - 22 - (46 + 10) * 2;

    const auto patched = [&] (size_t at, std::initializer_list<unsigned char> bytes)
    {
        auto copy = good;
        for (auto b : bytes)
            copy[at++] = static_cast<char> (b);
        return copy;
    };

    struct Case
    {
        const char* label;
        std::string bytes;
        Status expected;
    };
    // End-record patches: offset 16 is the directory offset and offset 4 the disk number.
    // Central-record patches: offset 8 the flags, 10 the method, 20 the compressed size and 24 the
    // uncompressed size. The "stored size" case sets b's uncompressed size to 9 while "beta" has 4
    // bytes.
    const std::vector<Case> cases{
        {"not a zip", std::string (4096, 'x'), Status::malformed},
        {"shorter than an end record", "PK\x05\x06", Status::malformed},
        {"cut before the end record", good.substr (0, good.size() - 30), Status::malformed},
        {"directory offset past the directory", patched (good.size() - 22 + 16, {0xff, 0xff, 0, 0}), Status::malformed},
        {"spanned archive", patched (good.size() - 22 + 4, {1}), Status::malformed},
        {"bad directory signature", patched (directoryStart, {'X'}), Status::malformed},
        {"encrypted entry", patched (directoryStart + 8, {0x01, 0x08}), Status::malformed},
        {"unknown compression method", patched (directoryStart + 10, {12, 0}), Status::malformed},
        {"stored size differs from its data", patched (directoryStart + 46 + 10 + 46 + 24, {9}), Status::malformed},
        {"data beyond the directory", patched (directoryStart + 20, {0xff, 0xff}), Status::malformed},
        {"local header missing", patched (0, {'X'}), Status::malformed},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        orvenTest::writeBytes (archive(), c.bytes);
        ZipArchiveReader reader (archive());
        EXPECT_EQ (reader.readDirectory (100), c.expected);
        // On any failure the reader keeps no partly read entries.
        EXPECT_TRUE (reader.getEntries().empty());
    }

    orvenTest::writeBytes (archive(), good);
    ZipArchiveReader reader (archive());
    EXPECT_EQ (reader.readDirectory (100), Status::ok) << "the unpatched archive is fine";

    // A path that doesn't exist is unreadable rather than malformed.
    ZipArchiveReader missing (tempRoot().getChildFile ("missing.zip"));
    EXPECT_EQ (missing.readDirectory (100), Status::unreadable);
}

TEST_F (ZipArchiveReaderTest, RefusesEntriesThatShareBytesOrDisagreeWithTheirLocalRecords)
{
    // Entry a is deflated and written first; its local header is at 0, its data at 30 + 10.
    const auto good = orvenTest::craftZip ({{"Pack/a.txt", "alpha alpha alpha", true}, {"Pack/b.txt", "beta"}});

    const auto patched = [] (std::string bytes, size_t at, std::initializer_list<unsigned char> values)
    {
        for (auto b : values)
            bytes[at++] = static_cast<char> (b);
        return bytes;
    };

    // Two central records for one local record: the data is counted (and would be written) twice.
    CraftedEntry twin{"Pack/a.txt", "alpha alpha alpha", true};
    CraftedEntry again = twin;
    again.sharesLocalRecordOf = 0;

    // The overlapping-file technique: b's whole local record quoted inside a's stored data, b's central record
    // pointing at the quote. Each record agrees with its own local header; only their bytes overlap.
    const auto bAlone = orvenTest::craftZip ({{"Pack/b.txt", "beta"}});
    // The quote is b's local header, its 10-byte name and the 4 bytes of "beta".
    const auto quotedRecord = bAlone.substr (0, 30 + 10 + 4);
    const auto quoting = orvenTest::craftZip ({{"Pack/a.txt", quotedRecord}, {"Pack/b.txt", "beta"}});
    const auto quotingDirectory = quoting.size() - 22 - (46 + 10) * 2;

    struct Case
    {
        const char* label;
        std::string bytes;
    };
    // In the quoting case, offset 42 of b's central record (56 bytes after a's) is its local
    // header offset. Setting it to 40 points it at a's stored data. The local-header patches hit
    // offset 6 (flags), 8 (method), 14 (CRC-32), 18 and 22 (sizes) and 35 (inside the name).
    const std::vector<Case> cases{
        {"two central records, one local record", orvenTest::craftZip ({twin, again})},
        {"a local record inside another entry's data", patched (quoting, quotingDirectory + 56 + 42, {30 + 10})},
        {"local name differs", patched (good, 30 + 5, {'Q'})},
        {"local method differs", patched (good, 8, {0})},
        {"local CRC-32 differs", patched (good, 14, {0x55})},
        {"local compressed size differs", patched (good, 18, {0x01})},
        {"local uncompressed size differs", patched (good, 22, {0x01})},
        {"local header defers to a data descriptor that is not there", patched (good, 6, {0x08})},
        {"local header encrypted", patched (good, 6, {0x01})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        orvenTest::writeBytes (archive(), c.bytes);
        ZipArchiveReader reader (archive());
        EXPECT_EQ (reader.readDirectory (100), Status::malformed);
        EXPECT_TRUE (reader.getEntries().empty());
        // A failed read leaves the reader unable to extract, with this fixed error.
        EXPECT_EQ (extract (reader), "The archive has not been read.");
    }

    // Both archives are valid as built, so only the patches cause the refusals above.
    for (const auto* intact : {&good, &quoting})
    {
        orvenTest::writeBytes (archive(), *intact);
        ZipArchiveReader reader (archive());
        EXPECT_EQ (reader.readDirectory (100), Status::ok) << "the unpatched archive is fine";
    }
}

TEST_F (ZipArchiveReaderTest, TakesAZip64LocatorOnlyWhereTheEndRecordAsksForOne)
{
    // The last 20 bytes before the end record are an entry comment that begins like a ZIP64 locator; the end
    // record's own values all fit, so nothing points at a 64-bit record.
    CraftedEntry entry{"Pack/a.txt", "alpha"};
    // 8 plus 12 bytes make the comment 20 bytes, the size of a ZIP64 locator, so it ends right
    // where a locator would sit.
    entry.comment = std::string ("PK\x06\x07\x01\x00\x00\x00", 8) + std::string (12, 'x');
    writeArchive ({entry});

    ZipArchiveReader reader (archive());
    ASSERT_EQ (reader.readDirectory (10), Status::ok);
    EXPECT_EQ (extract (reader), juce::String());
    EXPECT_EQ (out().getChildFile ("Pack/a.txt").loadFileAsString(), "alpha");
}

TEST_F (ZipArchiveReaderTest, ExtractionWritesExactlyTheDeclaredBytesOrFails)
{
    const auto payload = sampleBytes (200000, 3);

    struct Case
    {
        const char* label;
        CraftedEntry entry;
        juce::String error;
    };
    // The fourth field is the declared size: 1000 is far below the 200000 bytes, and 2^31 far
    // above. The fifth gives a wrong CRC-32. The last case declares method 8 for raw sample bytes
    // that aren't a deflate stream.
    const std::vector<Case> cases{
        {"inflates past its declared size",
         {"big.bin", payload, true, 1000},
         "Entry big.bin holds more data than it declares."},
        {"inflates short of its declared size",
         {"big.bin", payload, true, 2147483648ULL},
         "Entry big.bin holds less data than it declares."},
        {"checksum differs", {"big.bin", payload, true, {}, 0x12345678u}, "Entry big.bin failed its CRC-32 check."},
        {"stored checksum differs",
         {"big.bin", payload, false, {}, 0x12345678u},
         "Entry big.bin failed its CRC-32 check."},
        {"not deflate data", {"big.bin", payload, false, {}, {}, 0100644, 8}, "Entry big.bin is corrupt."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeArchive ({c.entry});
        ZipArchiveReader reader (archive());
        ASSERT_EQ (reader.readDirectory (10), Status::ok);
        EXPECT_EQ (extract (reader), c.error);
        // Never more than the declared size reaches the disk.
        EXPECT_LE (out().getChildFile ("big.bin").getSize(),
                   static_cast<juce::int64> (c.entry.declaredSize.value_or (payload.size())));
    }

    // A deflate stream cut short: the entry's data ends before the stream does.
    CraftedEntry cut{"cut.bin", payload, true};
    const auto compressed = orvenTest::rawDeflate (payload);
    // Half the compressed stream is stored, so inflation runs out of input before the stream's
    // end.
    cut.storedData = compressed.substr (0, compressed.size() / 2);
    writeArchive ({cut});

    ZipArchiveReader reader (archive());
    ASSERT_EQ (reader.readDirectory (10), Status::ok);
    EXPECT_EQ (extract (reader), "Entry cut.bin is truncated or corrupt.");
}

TEST_F (ZipArchiveReaderTest, ExtractionCreatesNothingOverAnExistingPath)
{
    // A file and a folder of the same name, in either order, and a name already present in the folder.
    const std::vector<std::pair<std::vector<CraftedEntry>, juce::String>> cases{
        {{{"a", "file"}, {"a/b", "inside"}}, "Failed to create target folder: "},
        {{{"a/b", "inside"}, {"a", "file"}}, "Failed to write to target file: "},
        {{{"taken.txt", "new"}}, "Failed to write to target file: "},
    };

    // A file "a" before "a/b" blocks the folder. "a/b" before "a" makes "a" a folder, so the file
    // can't be written. "taken.txt" already exists in out.
    for (const auto& [entries, error] : cases)
    {
        writeArchive (entries);
        ZipArchiveReader reader (archive());
        ASSERT_EQ (reader.readDirectory (10), Status::ok);

        out().deleteRecursively();
        out().createDirectory();
        orvenTest::writeFile (out().getChildFile ("taken.txt"), "old");
        juce::String message;
        EXPECT_FALSE (reader.extractTo (out(), message));
        EXPECT_TRUE (message.startsWith (error)) << message;
        // The file that existed before is never overwritten, whichever case ran.
        EXPECT_EQ (out().getChildFile ("taken.txt").loadFileAsString(), "old");
    }
}
} // namespace
