/*
 * Checks HubSettings under a temporary home: its defaults without a file, how the manifest URL,
 * cache flag, notification switch and speed limit are read and saved, and how strictly the file is
 * taken. Most tests write a file by hand and construct a fresh HubSettings to see what the
 * constructor reads from it. A fresh instance after a setter shows that the setter saved to disk.
 * The Vault test ties HubSettings, HubSettings::readVaultDirectory and VaultLocation::fromHubPaths
 * to one reading of the same bytes.
 */
#include "app/HubSettings.h"
#include "app/HubPaths.h"

#include "support/TempHome.h"
#include "vault/VaultLocation.h"

#include <functional>

using orvenTest::writeFile;

namespace
{
using HubSettingsTest = orvenTest::TempHomeTest;

TEST_F (HubSettingsTest, DefaultsWithoutAFile)
{
    HubSettings settings;
    EXPECT_EQ (settings.getManifestUrl(), HubSettings::defaultManifestUrl);
    EXPECT_TRUE (settings.isManifestUrlDefault());
    EXPECT_FALSE (settings.shouldClearManifestCacheOnStartup());
    EXPECT_TRUE (HubSettings::defaultManifestUrl.startsWith ("https://"));
    EXPECT_TRUE (HubSettings::defaultManifestUrl.endsWith ("/manifest.json"));
    // Constructing and reading settings leaves no file behind.
    EXPECT_FALSE (HubPaths::getSettingsFile().exists());
}

TEST_F (HubSettingsTest, ManifestUrlIsTrimmedAndEmptyMeansDefault)
{
    HubSettings settings;
    settings.setManifestUrl ("  https://mirror.example/manifest.json \t");
    EXPECT_EQ (settings.getManifestUrl(), "https://mirror.example/manifest.json");
    EXPECT_FALSE (settings.isManifestUrlDefault());

    // A second instance reads the file back, showing setManifestUrl saved the trimmed value.
    HubSettings reloaded;
    EXPECT_EQ (reloaded.getManifestUrl(), "https://mirror.example/manifest.json");

    // An empty URL restores the default, both in the returned value and in isManifestUrlDefault.
    reloaded.setManifestUrl ("");
    EXPECT_EQ (reloaded.getManifestUrl(), HubSettings::defaultManifestUrl);
    EXPECT_TRUE (reloaded.isManifestUrlDefault());
}

TEST_F (HubSettingsTest, NonObjectOrBrokenFilesLoadAsEmpty)
{
    for (auto* content : {"[1,2]", "42", "\"text\"", "{ broken", ""})
    {
        writeFile (HubPaths::getSettingsFile(), content);
        HubSettings settings;
        // An array, a number, a string, broken JSON and an empty file each still yield an object
        // state and the default URL.
        EXPECT_TRUE (settings.getState().isObject()) << content;
        EXPECT_EQ (settings.getManifestUrl(), HubSettings::defaultManifestUrl) << content;
        EXPECT_EQ (HubPaths::getSettingsFile().loadFileAsString(), juce::String (content)) << "load never writes";
    }
}

// The settings object and the Vault's location are one strict reading of the same bytes: a file the settings do not
// take (UTF-16, with or without its mark, or larger than a settings file may be) names no Vault folder either.
TEST_F (HubSettingsTest, VaultFolderIsReadAsStrictlyAsTheSettings)
{
    const auto chosen = tempRoot().getChildFile ("Chosen Vault").getFullPathName();
    const auto document =
        "{\"manifestUrl\": \"https://mirror.example/manifest.json\", \"vaultDirectory\": \"" + chosen + "\"}";
    const auto file = HubPaths::getSettingsFile();
    file.getParentDirectory().createDirectory();

    const struct
    {
        const char* what;
        std::function<bool()> write;
        bool taken;
    } cases[] = {
        {"UTF-8", [&] { return file.replaceWithText (document, false, false); }, true},
        {"UTF-16 with its mark", [&] { return file.replaceWithText (document, true, true); }, false},
        {"UTF-16 without a mark", [&] { return file.replaceWithText (document, true, false); }, false},
        {"padded past the cap",
         [&]
         {
             // Drops the closing brace and appends a pad member of maxFileBytes characters. The
             // file stays valid JSON but exceeds maxFileBytes, so only its size can make it
             // refused.
             const auto padded = document.dropLastCharacters (1) + ", \"pad\": \"" +
                                 juce::String::repeatedString ("x", (int)HubSettings::maxFileBytes) + "\"}";
             return file.replaceWithText (padded, false, false);
         },
         false},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.write()) << c.what;
        HubSettings settings;
        // A taken file must show both the non-default URL and the chosen folder, and a refused one
        // neither. This is checked through the instance, the static reader and VaultLocation.
        EXPECT_EQ (settings.getManifestUrl() != HubSettings::defaultManifestUrl, c.taken) << c.what;
        EXPECT_EQ (settings.getVaultDirectory().getFullPathName(), c.taken ? chosen : "") << c.what;
        EXPECT_EQ (HubSettings::readVaultDirectory (file).getFullPathName(), c.taken ? chosen : "") << c.what;
        // When the file is refused, VaultLocation falls back to the default Vault directory.
        EXPECT_EQ (VaultLocation::fromHubPaths().directory == HubPaths::getDefaultVaultDirectory(), !c.taken) << c.what;
    }
}

TEST_F (HubSettingsTest, ClearCacheFlagUsesLenientConversion)
{
    struct Case
    {
        const char* json;
        bool expected;
    };
    // The number 1 counts as true and 0 as false, like the booleans. A missing key reads as false.
    for (auto c :
         {Case{"{\"clearManifestCacheOnStartup\": 1}", true}, Case{"{\"clearManifestCacheOnStartup\": true}", true},
          Case{"{\"clearManifestCacheOnStartup\": 0}", false}, Case{"{\"clearManifestCacheOnStartup\": false}", false},
          Case{"{}", false}})
    {
        writeFile (HubPaths::getSettingsFile(), c.json);
        EXPECT_EQ (HubSettings().shouldClearManifestCacheOnStartup(), c.expected) << c.json;
    }
}

TEST_F (HubSettingsTest, SaveWritesCrLfAndKeepsUnknownKeys)
{
    writeFile (HubPaths::getSettingsFile(), "{\"theme\": \"night\", \"nested\": {\"a\": [1, 2]}}");

    HubSettings settings;
    settings.setClearManifestCacheOnStartup (true);

    const auto file = HubPaths::getSettingsFile();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.contains ("\r\n"));
    // Once every CR LF pair is removed no LF may remain, so no line ends with a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line end is CR LF";
    // 0xef is the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((unsigned char)bytes[0], 0xef) << "no byte-order mark";

    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (parsed["theme"].toString(), "night");
    EXPECT_EQ (parsed["nested"]["a"].size(), 2);
    // The flag from the setter is saved beside the unknown keys, which survive the rewrite,
    // nesting included.
    EXPECT_TRUE ((bool)parsed["clearManifestCacheOnStartup"]);

    // Nothing is left beside the settings file.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*settings*").size(), 1);
}

TEST_F (HubSettingsTest, DesktopNotificationsAreOnUntilSwitchedOffAndOtherKeysStay)
{
    // A file from before the switch existed: on.
    writeFile (HubPaths::getSettingsFile(), "{\"manifestUrl\": \"https://mirror.example/m.json\", \"theme\": 1}");
    HubSettings settings;
    // A file without a desktopNotifications key reads as on.
    EXPECT_TRUE (settings.areDesktopNotificationsOn());

    settings.setDesktopNotificationsOn (false);
    HubSettings reloaded;
    EXPECT_FALSE (reloaded.areDesktopNotificationsOn());
    EXPECT_EQ (reloaded.getManifestUrl(), "https://mirror.example/m.json");
    // An unrelated key from the hand-written file survives the save made by
    // setDesktopNotificationsOn.
    EXPECT_EQ ((int)reloaded.getState()["theme"], 1);

    // A value that is not true or false (a hand edit) leaves them on.
    writeFile (HubPaths::getSettingsFile(), "{\"desktopNotifications\": \"no\"}");
    // A text value is not taken as false, so the switch stays on.
    EXPECT_TRUE (HubSettings().areDesktopNotificationsOn());
}

TEST_F (HubSettingsTest, TheDownloadSpeedLimitIsAWholeNumberOfBytesASecond)
{
    EXPECT_EQ (HubSettings().getDownloadSpeedLimit(), 0) << "none without a file";

    HubSettings settings;
    EXPECT_TRUE (settings.setDownloadSpeedLimit (2 * 1024 * 1024));
    EXPECT_EQ (HubSettings().getDownloadSpeedLimit(), 2 * 1024 * 1024);
    // The limit is saved as a plain JSON integer: 2 * 1024 * 1024 is written as 2097152, not as
    // text.
    EXPECT_TRUE (HubPaths::getSettingsFile().loadFileAsString().contains ("\"downloadSpeedLimit\": 2097152"));
    // Only the read-back is checked: after -5, a fresh instance reports 0, meaning no limit.
    settings.setDownloadSpeedLimit (-5);
    EXPECT_EQ (HubSettings().getDownloadSpeedLimit(), 0) << "below zero is none";

    // A hand edit that is not a whole number of 0 or more counts as none.
    for (const auto* value : {"\"2MB\"", "-1", "1.5", "true", "null"})
    {
        // Each value (text, negative, fraction, boolean, null) is written in turn, and each must
        // read as 0.
        writeFile (HubPaths::getSettingsFile(), juce::String ("{\"downloadSpeedLimit\": ") + value + "}");
        EXPECT_EQ (HubSettings().getDownloadSpeedLimit(), 0) << value;
    }
}
} // namespace
