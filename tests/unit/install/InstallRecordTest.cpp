// The install record "installed.json" and the lookup of installed applications.

#include "app/HubPaths.h"
#include "install/InstallService.h"

#include "support/TempHome.h"

namespace
{
const juce::String invalidLocation = "Invalid product identity or installed location.";
const juce::String caseCollision = "A case-colliding product identity already exists in the install record.";

class InstallRecordTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // A folder of the test's own stands in for /Applications, which this machine does not have.
        locations = {tempRoot().getChildFile ("Applications"), home().getChildFile ("Applications"), {}};
        // Both folders exist before any test, so bundles can be created in them and scans find an
        // empty folder rather than a missing one.
        locations.systemApplications.createDirectory();
        locations.userApplications.createDirectory();
    }

    // A directory with a `Contents` subfolder is enough for these tests to count as a bundle.
    static juce::File bundleIn (const juce::File& folder, const juce::String& name = "ORVEN DAW.app")
    {
        const auto bundle = folder.getChildFile (name);
        bundle.getChildFile ("Contents").createDirectory();
        return bundle;
    }

    static juce::File recordFile() { return HubPaths::getInstallRecordFile(); }

    static void writeRecord (const juce::String& json)
    {
        recordFile().getParentDirectory().createDirectory();
        recordFile().replaceWithText (json);
    }

    static juce::var entry (const juce::String& id)
    {
        // Gives a void value when the record has no entry with this id.
        return juce::JSON::parse (recordFile()).getProperty (juce::Identifier (id), {});
    }

    juce::File find (const juce::String& id = "orven-daw") const
    {
        return InstallService::findInstalledLocation (id, locations);
    }

    InstallService::Locations locations;
};

TEST_F (InstallRecordTest, RecordingReplacesOwnEntryAndKeepsEveryOtherAsRead)
{
    // The other entries carry fields such as "pinned" and an `installedAt` that is not a date. All
    // must come through unchanged in their JSON form.
    writeRecord (R"({ "orven-synth": { "path": "/Applications/ORVEN Synth.app", "installedAt": "then", "pinned": true },
                      "orven-daw": { "path": "/somewhere/old.app", "installedAt": "long ago" },
                      "orven-keys": { "path": "/Applications/ORVEN Keys.app" } })");
    const auto before = juce::JSON::parse (recordFile());

    const auto bundle = bundleIn (locations.userApplications);
    // `installedAt` must fall between one second before the call and one second after it returns.
    const auto start = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    juce::String error;
    ASSERT_TRUE (InstallService::recordInstall ("orven-daw", bundle, error, locations)) << error;

    for (const auto* other : {"orven-synth", "orven-keys"})
        EXPECT_EQ (juce::JSON::toString (entry (other)),
                   juce::JSON::toString (before.getProperty (juce::Identifier (other), {})))
            << other;

    EXPECT_EQ (entry ("orven-daw").getProperty ("path", {}).toString(), bundle.getFullPathName());
    const auto installedAt = juce::Time::fromISO8601 (entry ("orven-daw").getProperty ("installedAt", {}).toString());
    EXPECT_GE (installedAt.toMilliseconds(), start.toMilliseconds());
    EXPECT_LE (installedAt.toMilliseconds(), juce::Time::currentTimeMillis() + 1000);

    // The hub's file form: CR LF line ends, no byte-order mark, nothing left beside it.
    juce::MemoryBlock bytes;
    recordFile().loadFileAsData (bytes);
    const auto text = bytes.toString();
    // 0xEF is the first byte of the UTF-8 byte-order mark.
    EXPECT_NE ((unsigned char)text[0], 0xEF);
    EXPECT_TRUE (text.contains ("\r\n"));
    // With every CR LF removed, no lone LF may remain, so every line end is CR LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // No leftover ".tmp" file may stay beside the record after it is written.
    EXPECT_EQ (recordFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}

TEST_F (InstallRecordTest, RefusesCaseCollidingEntriesAndLocationsThatAreNotTheProductsBundle)
{
    const auto elsewhere = tempRoot().getChildFile ("Elsewhere");
    const auto real = bundleIn (elsewhere);
    // A link in the user folder named exactly like the bundle, pointing at a real bundle
    // elsewhere.
    const auto link = locations.userApplications.getChildFile ("ORVEN DAW.app");
    ASSERT_TRUE (orvenTest::makeSymlink (real, link));
    const auto plainFile = locations.systemApplications.getChildFile ("orven-daw.app");
    plainFile.replaceWithText ("not a bundle");

    struct Case
    {
        const char* name;
        juce::String id;
        juce::File location;
        juce::String expected; // empty: recorded
    };
    // Only the last case is recorded: "ORVEN-DAW.app" in the system folder matches "orven-daw"
    // apart from letter case. A link, a plain file, another name, a name without ".app", a missing
    // bundle or an invalid id are all refused with the same message.
    const std::vector<Case> cases{
        {"bundle in another folder", "orven-daw", real, invalidLocation},
        {"link in the user folder", "orven-daw", link, invalidLocation},
        {"file named like a bundle", "orven-daw", plainFile, invalidLocation},
        {"bundle of another name", "orven-daw", bundleIn (locations.systemApplications, "ORVEN Synth.app"),
         invalidLocation},
        {"folder without the app extension", "orven-daw", bundleIn (locations.systemApplications, "ORVEN DAW"),
         invalidLocation},
        {"missing bundle", "orven-daw", locations.systemApplications.getChildFile ("ORVEN DAW.app"), invalidLocation},
        {"invalid id", "orven daw", bundleIn (locations.systemApplications, "orven daw.app"), invalidLocation},
        {"id spelled as the bundle, system folder",
         "orven-daw",
         bundleIn (locations.systemApplications, "ORVEN-DAW.app"),
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The record is deleted before each case, so whether it exists afterwards shows whether
        // this case wrote it.
        recordFile().deleteFile();
        juce::String error;
        EXPECT_EQ (InstallService::recordInstall (c.id, c.location, error, locations), c.expected.isEmpty());
        EXPECT_EQ (error, c.expected);
        EXPECT_EQ (recordFile().existsAsFile(), c.expected.isEmpty());
    }

    // An entry spelled like the id except for letter case blocks it, and the file stays as it was.
    writeRecord (R"({ "ORVEN-DAW": { "path": "/Applications/ORVEN DAW.app" } })");
    const auto before = recordFile().loadFileAsString();
    juce::String error;
    // The bundle is valid, so only the existing "ORVEN-DAW" entry can cause the refusal.
    EXPECT_FALSE (InstallService::recordInstall ("orven-daw", bundleIn (locations.userApplications, "orven daw.app"),
                                                 error, locations));
    EXPECT_EQ (error, caseCollision);
    EXPECT_EQ (recordFile().loadFileAsString(), before);
}

TEST_F (InstallRecordTest, FindPrefersAnAllowedRecordedPathAndOtherwiseScansSystemThenUser)
{
    EXPECT_EQ (find(), juce::File());

    const auto user = bundleIn (locations.userApplications);
    EXPECT_EQ (find(), user);

    const auto system = bundleIn (locations.systemApplications, "orven daw.app");
    // With no record, the system folder is scanned before the user folder, so the system bundle
    // wins even though it was created later.
    EXPECT_EQ (find(), system);

    juce::String error;
    ASSERT_TRUE (InstallService::recordInstall ("orven-daw", user, error, locations)) << error;
    // A recorded path in an allowed folder wins over the scan order.
    EXPECT_EQ (find(), user);
    Product daw;
    daw.id = "orven-daw";
    // The overload taking a `Product` finds the same location from its id.
    EXPECT_EQ (InstallService::findInstalledLocation (daw, locations), user);

    // A recorded path outside the two folders, or not absolute, is ignored in favour of the scan.
    const auto outside = bundleIn (tempRoot().getChildFile ("Elsewhere"));
    // An absolute path outside both folders, a relative name and an empty string are all ignored,
    // so the scan's system bundle is found.
    for (const auto& path : {outside.getFullPathName(), juce::String ("ORVEN DAW.app"), juce::String ("")})
    {
        SCOPED_TRACE (path);
        // Each object is handed to a `juce::var`, whose reference count owns it from then on.
        auto* entryObject = new juce::DynamicObject();
        entryObject->setProperty ("path", path);
        auto* object = new juce::DynamicObject();
        object->setProperty ("orven-daw", juce::var (entryObject));
        writeRecord (juce::JSON::toString (juce::var (object)));
        EXPECT_EQ (find(), system);
    }

    writeRecord ("not json");
    // A record that cannot be parsed also falls back to the scan.
    EXPECT_EQ (find(), system);

    // An invalid id and an id with no matching bundle both give an empty file.
    EXPECT_EQ (find ("../orven-daw"), juce::File());
    EXPECT_EQ (find ("orven-synth"), juce::File());
}

TEST_F (InstallRecordTest, LinksAndLookalikesInTheFoldersAreNotInstalledBundles)
{
    const auto real = bundleIn (tempRoot().getChildFile ("Elsewhere"));
    // In the system folder, a link with the exact bundle name; in the user folder, a
    // similar-looking "Beta" bundle and a plain file named like the id. None of them counts as
    // installed.
    ASSERT_TRUE (orvenTest::makeSymlink (real, locations.systemApplications.getChildFile ("ORVEN DAW.app")));
    bundleIn (locations.userApplications, "ORVEN DAW Beta.app");
    locations.userApplications.getChildFile ("orven-daw.app").replaceWithText ("a file");
    EXPECT_EQ (find(), juce::File());

    // Through a link to the whole folder, nothing counts either.
    locations.userApplications.deleteRecursively();
    // The user folder is replaced by a link to the folder that holds a real "ORVEN DAW.app".
    // Reached through that link, the bundle still is not found.
    ASSERT_TRUE (orvenTest::makeSymlink (real.getParentDirectory(), locations.userApplications));
    EXPECT_EQ (find(), juce::File());
}
} // namespace
