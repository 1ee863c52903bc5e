/*
 * Tests durableFile's writers. An atomic write of text must give the same bytes as the hub's JSON
 * writer and leave no temporary file beside the target. Writing a new file must refuse a path that
 * is already taken, whether by a file, a link to a file or a dangling link, and must change
 * nothing on disk. A copy from a missing source must fail without creating the destination.
 */
#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"

#include "support/FolderPicture.h"
#include "support/TempHome.h"

namespace
{
using DurableFileTest = orvenTest::TempHomeTest;

TEST_F (DurableFileTest, AtomicWriteMatchesTheHubFormatAndLeavesNoTemporaryFile)
{
    const auto folder = tempRoot().getChildFile ("data");
    ASSERT_TRUE (folder.createDirectory());
    const auto durable = folder.getChildFile ("durable.json");
    const auto plain = tempRoot().getChildFile ("plain.json");
    // Mixes bare \n and \r\n line endings with non-ASCII text to check that both writers convert
    // them alike.
    const auto text = juce::String::fromUTF8 ("{\n  \"name\": \"Kl\xc3\xa4nge\",\r\n  \"n\": 1\n}");

    // Longer old content shows that the file is replaced whole, with no tail of the old bytes left
    // behind.
    orvenTest::writeFile (durable, "previous content that is longer than the new one");
    ASSERT_TRUE (durableFile::writeTextAtomically (durable, text));
    ASSERT_TRUE (hubJson::writeTextAtomically (plain, text));

    EXPECT_EQ (orvenTest::readTree (durable), orvenTest::readTree (plain)) << "same bytes as the hub's JSON writer";
    // Every line ending comes out as \r\n, and an existing \r\n is not doubled.
    EXPECT_EQ (orvenTest::readTree (durable).at (""), "{\r\n  \"name\": \"Kl\xc3\xa4nge\",\r\n  \"n\": 1\r\n}");
    // Only durable.json is left in the folder: no temporary file remains after the write.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (DurableFileTest, NewFileNeverWritesThroughWhatIsAlreadyThere)
{
    const auto existing = tempRoot().getChildFile ("existing.json");
    const auto victim = tempRoot().getChildFile ("victim.json");
    const auto link = tempRoot().getChildFile ("link.json");
    const auto dangling = tempRoot().getChildFile ("dangling.json");
    orvenTest::writeFile (existing, "keep");
    orvenTest::writeFile (victim, "keep");
    // A link to a real file, which a write that follows links would overwrite.
    ASSERT_TRUE (orvenTest::makeSymlink (victim, link));
    // A dangling link, which a write that follows links would turn into a new file at its target.
    ASSERT_TRUE (orvenTest::makeSymlink (tempRoot().getChildFile ("nowhere.json"), dangling));

    // A snapshot of the whole tree, so that a write into the target, through a link or at a link's
    // target shows up as a difference.
    const auto before = orvenTest::readTree (tempRoot());
    for (const auto& file : {existing, link, dangling})
        EXPECT_FALSE (durableFile::writeNewTextFile (file, "new")) << file.getFullPathName();
    EXPECT_EQ (orvenTest::readTree (tempRoot()), before);

    // A failed copy must not leave a partial or empty destination behind.
    EXPECT_FALSE (durableFile::copyFile (tempRoot().getChildFile ("missing"), tempRoot().getChildFile ("copy")));
    EXPECT_FALSE (tempRoot().getChildFile ("copy").exists());
}
} // namespace
