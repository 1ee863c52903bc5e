#include "install/InstalledVersionDetector.h"
#include "install/InstalledVersionCache.h"

#include "app/HubPaths.h"
#include "install/SystemTools.h"

#include "support/TempHome.h"

namespace
{
// Kept apart from plistWithDict so a test can put another element ahead of the top-level dict.
const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

juce::String plistWithDict (const juce::String& dictBody)
{
    return header + "<dict>\n" + dictBody + "</dict>\n</plist>\n";
}

juce::String versionEntry (const juce::String& version)
{
    return "<key>CFBundleShortVersionString</key><string>" + version + "</string>\n";
}

class InstalledVersionDetectorTest : public orvenTest::TempHomeTest
{
protected:
    void TearDown() override
    {
        systemTools::setStandInFolderForTesting ({});
        TempHomeTest::TearDown();
    }

    // Only Contents/Info.plist is written, so whether the folder counts as a bundle depends only
    // on its name.
    juce::File bundleWithPlist (const juce::String& name, const juce::String& plist)
    {
        const auto bundle = tempRoot().getChildFile ("bundles").getChildFile (name);
        orvenTest::writeFile (bundle.getChildFile ("Contents/Info.plist"), plist);
        return bundle;
    }

    /** Replaces the defaults tool with a script that records its arguments, prints the answer on standard output
        (and noise on standard error) and exits with the code. */
    juce::File useScriptedDefaults (const juce::String& answer, int exitCode)
    {
        const auto folder = tempRoot().getChildFile ("scripted-tools");
        const auto script = folder.getChildFile ("defaults");
        const auto log = folder.getChildFile ("calls.log");
        // Each argument goes on its own log line, so one call of "defaults read <path> <key>" adds
        // exactly three lines.
        orvenTest::writeFile (script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log.getFullPathName() +
                                          "'; done\necho noise >&2\nprintf '%s' '" + answer + "'\nexit " +
                                          juce::String (exitCode) + "\n");
        script.setExecutePermission (true);
        // The log starts empty, so its existence alone shows that the tool ran after this call.
        log.deleteFile();
        systemTools::setStandInFolderForTesting (folder);
        return log;
    }

    // The folder exists but holds no defaults tool, so starting it fails and only the XML walk can
    // answer.
    void useMissingTools()
    {
        const auto folder = tempRoot().getChildFile ("no-tools");
        folder.createDirectory();
        systemTools::setStandInFolderForTesting (folder);
    }
};

// A regular file named like a bundle, a folder without the .app suffix and a missing path all give
// "" without starting the tool. A real bundle then gets the tool's 12.5.1 even though its plist
// says 13.0.0.
TEST_F (InstalledVersionDetectorTest, AsksTheToolFirstAndOnlyForAppBundles)
{
    const auto log = useScriptedDefaults ("12.5.1", 0);

    const auto file = tempRoot().getChildFile ("File.app");
    orvenTest::writeFile (file, "not a bundle");
    const auto plainFolder = bundleWithPlist ("ORVEN DAW", plistWithDict (versionEntry ("13.0.0")));
    for (const auto& location : {file, plainFolder, tempRoot().getChildFile ("Missing.app")})
        EXPECT_EQ (InstalledVersionDetector::detectVersionAt (location), "") << location.getFullPathName();
    EXPECT_FALSE (log.exists()) << "a tool ran for a location that is no bundle";

    const auto bundle = bundleWithPlist ("ORVEN DAW.app", plistWithDict (versionEntry ("13.0.0")));
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (bundle), "12.5.1");
    // The tool is given the plist path without its .plist extension.
    EXPECT_EQ (log.loadFileAsString(),
               "read\n" + bundle.getChildFile ("Contents/Info").getFullPathName() + "\nCFBundleShortVersionString\n");
}

TEST_F (InstalledVersionDetectorTest, WhenTheToolAnswerIsUnusableTheXmlDecides)
{
    const auto bundle = bundleWithPlist ("ORVEN DAW.app", plistWithDict (versionEntry ("13.0.0")));
    // A 31-character answer is still taken and a 32-character one is not, which pins the tool
    // answer's length limit.
    const auto chars31 = juce::String::repeatedString ("1", 31);
    const auto chars32 = juce::String::repeatedString ("1", 32);

    struct Case
    {
        juce::String answer;
        int exitCode;
        juce::String expected;
    };
    // The answer is trimmed ("  12.5.1 \n" becomes "12.5.1"). An empty answer, a nonzero exit or
    // 32 characters fall back to the plist's 13.0.0. The "noise" on standard error never becomes
    // part of the answer.
    const Case cases[] = {
        {"  12.5.1 \n", 0, "12.5.1"}, {"", 0, "13.0.0"},      {"12.5.1", 1, "13.0.0"},
        {chars31, 0, chars31},        {chars32, 0, "13.0.0"},
    };
    for (const auto& c : cases)
    {
        useScriptedDefaults (c.answer, c.exitCode);
        EXPECT_EQ (InstalledVersionDetector::detectVersionMac (bundle), c.expected) << c.answer << " / " << c.exitCode;
    }

    // With no tool at all, the same bundle still gives 13.0.0 from the XML.
    useMissingTools();
    EXPECT_EQ (InstalledVersionDetector::detectVersionMac (bundle), "13.0.0");
}

TEST_F (InstalledVersionDetectorTest, XmlFallbackWalk)
{
    useMissingTools();
    // Twenty "9." plus "0" is 41 characters, more than the tool answer may have, yet the XML walk
    // accepts it.
    const auto longVersion = juce::String::repeatedString ("9.", 20) + "0";

    struct Case
    {
        const char* label;
        juce::String plist;
        juce::String expected;
    };
    // The walk trims the value, skips non-string elements after the key, gives up when another key
    // comes first, ignores nested dicts and finds the top-level dict by name. A binary list or
    // plain text gives "".
    const Case cases[] = {
        {"plain", plistWithDict ("<key>CFBundleName</key><string>ORVEN DAW</string>\n" + versionEntry (" 13.0.0 ")),
         "13.0.0"},
        {"other element between",
         plistWithDict ("<key>CFBundleShortVersionString</key><integer>1</integer>"
                        "<string>13.1</string>"),
         "13.1"},
        {"other key between",
         plistWithDict ("<key>CFBundleShortVersionString</key><key>CFBundleName</key>"
                        "<string>ORVEN DAW</string>"),
         ""},
        {"only in a nested dict", plistWithDict ("<key>Nested</key><dict>" + versionEntry ("13.0.0") + "</dict>"), ""},
        {"no length limit", plistWithDict (versionEntry (longVersion)), longVersion},
        {"first element named dict", header + "<array/><dict>" + versionEntry ("13.2") + "</dict></plist>", "13.2"},
        {"binary property list",
         "bplist00\xd1\x01\x02_\x10\x1a"
         "CFBundleShortVersionString",
         ""},
        {"not XML", "CFBundleShortVersionString = 13.0.0;", ""},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // Every case gets its own bundle name, so no earlier case's plist can answer.
        const auto bundle = bundleWithPlist ("B" + juce::String (index++) + ".app", c.plist);
        EXPECT_EQ (InstalledVersionDetector::detectVersionAt (bundle), c.expected) << c.label;
    }

    // A bundle with a Contents folder but no Info.plist gives "".
    const auto noPlist = tempRoot().getChildFile ("Empty.app");
    noPlist.getChildFile ("Contents").createDirectory();
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (noPlist), "");
}

TEST_F (InstalledVersionDetectorTest, RealDefaultsToolThenFallback)
{
    // With the tool working, its reading wins: it takes the value that belongs to the key (the integer), where the
    // XML walk would go on to the next string.
    const auto toolReadable = bundleWithPlist (
        "A.app", plistWithDict ("<key>CFBundleShortVersionString</key><integer>13</integer><string>x</string>"));
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (toolReadable), "13");

    // The tool cannot find the top-level dict behind another element; the walk looks for it by name.
    const auto walkOnly =
        bundleWithPlist ("B.app", header + "<array/><dict>" + versionEntry ("13.0.0") + "</dict></plist>");
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (walkOnly), "13.0.0");
}

TEST_F (InstalledVersionDetectorTest, CacheReadsAgainOnlyWhenTheBundleChanges)
{
    // The tool fails, so every read is one tool start (one log line) and the XML gives the answer.
    const auto log = useScriptedDefaults ("", 1);
    // One call logs three lines (read, path, key), so the line count divided by 3 is the number of
    // tool starts.
    const auto toolRuns = [&log] { return juce::StringArray::fromLines (log.loadFileAsString().trim()).size() / 3; };

    const auto applications = tempRoot().getChildFile ("Applications");
    const auto bundle = applications.getChildFile ("ORVEN DAW.app");
    orvenTest::writeFile (bundle.getChildFile ("Contents/Info.plist"), plistWithDict (versionEntry ("13.0.0")));
    // The executable is written so that the later change to it has a file to alter.
    orvenTest::writeFile (bundle.getChildFile ("Contents/MacOS/ORVEN DAW"), "#!/bin/sh\n");

    InstalledVersionCache cache;
    EXPECT_EQ (cache.versionAt (bundle), "13.0.0");
    EXPECT_EQ (toolRuns(), 1);

    // Rebuilds with nothing changed, and a change elsewhere in the bundle: no process.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (cache.versionAt (bundle), "13.0.0");
    // Rewriting a file other than Info.plist must not count as a change to the bundle.
    orvenTest::writeFile (bundle.getChildFile ("Contents/MacOS/ORVEN DAW"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ (cache.versionAt (bundle), "13.0.0");
    EXPECT_EQ (toolRuns(), 1);

    // A reinstall of another version as the installer does it: a new copy promoted over the old one, its property
    // list of the same length and with the old copy's time stamp (a copy keeps the times of its source).
    const auto plistTime = bundle.getChildFile ("Contents/Info.plist").getLastModificationTime();
    const auto staged = applications.getChildFile ("ORVEN DAW.app.staged");
    // "13.0.1" has the same length as "13.0.0", so the new plist also matches in size. Together
    // with the copied time stamp, size and time alone can't reveal the swap.
    orvenTest::writeFile (staged.getChildFile ("Contents/Info.plist"), plistWithDict (versionEntry ("13.0.1")));
    ASSERT_TRUE (staged.getChildFile ("Contents/Info.plist").setLastModificationTime (plistTime));
    const auto old = applications.getChildFile ("ORVEN DAW.app.old");
    ASSERT_TRUE (bundle.moveFileTo (old));
    ASSERT_TRUE (staged.moveFileTo (bundle));
    ASSERT_TRUE (old.deleteRecursively());

    // The promoted copy is read again (the second tool start), and after that the cached answer is
    // returned without a start.
    EXPECT_EQ (cache.versionAt (bundle), "13.0.1");
    EXPECT_EQ (toolRuns(), 2);
    EXPECT_EQ (cache.versionAt (bundle), "13.0.1");
    EXPECT_EQ (toolRuns(), 2);

    // The property list rewritten in place.
    orvenTest::writeFile (bundle.getChildFile ("Contents/Info.plist"), plistWithDict (versionEntry ("13.0.2")));
    // A rewrite in place also triggers a read: the third start.
    EXPECT_EQ (cache.versionAt (bundle), "13.0.2");
    EXPECT_EQ (toolRuns(), 3);

    // Another bundle has its own entry; a removed bundle has no version and starts nothing.
    const auto other = bundleWithPlist ("Other.app", plistWithDict (versionEntry ("2.0")));
    // The new bundle costs one start (4), while the first bundle is still answered from its own
    // entry.
    EXPECT_EQ (cache.versionAt (other), "2.0");
    EXPECT_EQ (cache.versionAt (bundle), "13.0.2");
    EXPECT_EQ (toolRuns(), 4);
    ASSERT_TRUE (bundle.deleteRecursively());
    // A removed bundle answers "" without starting the tool, so the count stays at 4.
    EXPECT_EQ (cache.versionAt (bundle), "");
    EXPECT_EQ (toolRuns(), 4);

    // Installed again where it was: read afresh, not answered from before the removal.
    orvenTest::writeFile (bundle.getChildFile ("Contents/Info.plist"), plistWithDict (versionEntry ("13.0.0")));
    // The cache keeps nothing from before the removal: the same path is read again as the fifth
    // start.
    EXPECT_EQ (cache.versionAt (bundle), "13.0.0");
    EXPECT_EQ (toolRuns(), 5);
}

TEST_F (InstalledVersionDetectorTest, InstalledDawInTheUserApplicationsFolder)
{
    // A DAW in the system-wide location would make isInstalled true before the test writes
    // anything, so the test is skipped then.
    if (HubPaths::getInstalledDawDirectory().exists())
        GTEST_SKIP() << "this machine has a system-wide DAW bundle";

    // With neither location holding a bundle, nothing counts as installed and no version is
    // reported.
    EXPECT_FALSE (InstalledVersionDetector::isInstalled());
    EXPECT_EQ (InstalledVersionDetector::detectInstalledVersion(), "");

    orvenTest::writeFile (HubPaths::getUserInstalledDawDirectory().getChildFile ("Contents/Info.plist"),
                          plistWithDict (versionEntry ("13.0.0")));
    EXPECT_TRUE (InstalledVersionDetector::isInstalled());
    EXPECT_EQ (InstalledVersionDetector::detectInstalledVersion(), "13.0.0");
}
} // namespace
