// The signing and property-list stand-ins: exit codes and the output texts the installer searches for.

#include "support/MacBundleFixture.h"
#include "support/TempHome.h"

using orvenTest::runMacTool;
using orvenTest::SigningSpec;

namespace
{
class SignatureToolsTest : public orvenTest::TempHomeTest
{
protected:
    // Adds a framework with a relative Versions/Current link before signing. A signing failure is
    // reported but the bundle is still returned, so later checks show what went wrong.
    juce::File signedBundle (const juce::String& folder, const SigningSpec& signing = {})
    {
        const auto bundle = orvenTest::makeBundle (tempRoot().getChildFile (folder), "ORVEN DAW.app");
        bundle.getChildFile ("Contents/Frameworks/Engine/Versions/A").createDirectory();
        orvenTest::writeFile (bundle.getChildFile ("Contents/Frameworks/Engine/Versions/A/Engine"), "engine");
        orvenTest::makeLinkTo ("A", bundle.getChildFile ("Contents/Frameworks/Engine/Versions/Current"));
        juce::String output;
        EXPECT_TRUE (orvenTest::signBundle (bundle, signing, output)) << output;
        return bundle;
    }

    static juce::uint32 verify (const juce::File& bundle, juce::String& output)
    {
        // These are the installer's verify flags. Exit code 0 means valid and 1 means a change was
        // found, as the cases below require.
        return runMacTool ("codesign", {"--verify", "--deep", "--strict", "--verbose=2", bundle.getFullPathName()},
                           output);
    }
};

TEST_F (SignatureToolsTest, VerifyNoticesEveryChange)
{
    using Change = std::function<void (const juce::File&)>;
    struct Case
    {
        const char* label;
        Change change;
        juce::String expected;
    };
    const auto file = [] (const juce::File& b, const char* path) { return b.getChildFile (path); };
    // Each case makes one change and expects the message that names it, with the path given
    // relative to the bundle. A change of mode alone, or a file swapped for a link to identical
    // bytes, still counts as modified.
    const Case cases[] = {
        {"one byte changed",
         [&] (auto& b) { file (b, "Contents/Resources/Sounds.bin").replaceWithText ("factory sounde"); },
         "file modified: Contents/Resources/Sounds.bin"},
        {"file added in a new folder",
         [&] (auto& b) { orvenTest::writeFile (file (b, "Contents/PlugIns/Extra.bundle/x"), "x"); },
         "file added: Contents/PlugIns/Extra.bundle/x"},
        {"file removed", [&] (auto& b) { file (b, "Contents/Frameworks/Engine/Versions/A/Engine").deleteFile(); },
         "file missing: Contents/Frameworks/Engine/Versions/A/Engine"},
        {"made executable", [&] (auto& b) { file (b, "Contents/Resources/Sounds.bin").setExecutePermission (true); },
         "file modified: Contents/Resources/Sounds.bin"},
        {"link retargeted",
         [&] (auto& b)
         {
             const auto link = file (b, "Contents/Frameworks/Engine/Versions/Current");
             link.deleteFile();
             file (b, "Contents/Frameworks/Engine/Versions/B").createDirectory();
             orvenTest::makeLinkTo ("B", link);
         },
         "file modified: Contents/Frameworks/Engine/Versions/Current"},
        {"file swapped for a link to the same bytes",
         [&] (auto& b)
         {
             const auto sounds = file (b, "Contents/Resources/Sounds.bin");
             sounds.moveFileTo (sounds.getSiblingFile ("Sounds.real"));
             orvenTest::makeLinkTo ("Sounds.real", sounds);
         },
         "file modified: Contents/Resources/Sounds.bin"},
        {"record edited to claim the runtime",
         [&] (auto& b)
         {
             const auto record = file (b, "Contents/_CodeSignature/OrvenSignature.json");
             record.replaceWithText (record.loadFileAsString().replace ("\"runtime\": false", "\"runtime\": true"));
         },
         "invalid signature (code or signature have been modified)"},
        {"record removed", [&] (auto& b) { file (b, "Contents/_CodeSignature").deleteRecursively(); },
         "code object is not signed at all"},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SigningSpec signing;
        // Signing without the runtime puts "\"runtime\": false" in the record. Without it, the
        // edit case's replace would find nothing to change and the record would stay valid.
        signing.runtime = false;
        // Each case gets a fresh bundle, b0, b1 and so on, so no change carries over into the next
        // case.
        const auto bundle = signedBundle ("b" + juce::String (index++), signing);
        juce::String output;
        // Every bundle must verify before its change; otherwise a failure after the change would
        // prove nothing.
        ASSERT_EQ (verify (bundle, output), 0u) << c.label << ": " << output;
        EXPECT_TRUE (output.contains ("valid on disk")) << output;

        c.change (bundle);
        EXPECT_EQ (verify (bundle, output), 1u) << c.label;
        EXPECT_TRUE (output.contains (c.expected)) << c.label << ": " << output;
    }
}

TEST_F (SignatureToolsTest, StrictVerificationRefusesLinksLeavingTheBundle)
{
    const auto bundle = orvenTest::makeBundle (tempRoot(), "ORVEN DAW.app");
    // Four levels up from Contents/Resources leads to the folder above the temp root, well outside
    // the bundle. Signing accepts this link, but strict verification must refuse it.
    orvenTest::makeLinkTo ("../../../../outside", bundle.getChildFile ("Contents/Resources/escape"));
    juce::String output;
    ASSERT_TRUE (orvenTest::signBundle (bundle, {}, output)) << output;
    EXPECT_EQ (verify (bundle, output), 1u);
    EXPECT_TRUE (output.contains ("invalid destination for symbolic link")) << output;
}

TEST_F (SignatureToolsTest, EachToolKeepsItsContract)
{
    SigningSpec teamWithoutRuntime, notarised;
    teamWithoutRuntime.team = "ORVENTEAM1";
    teamWithoutRuntime.runtime = false;
    teamWithoutRuntime.entitlement = false;
    notarised.team = "ORVENTEAM1";
    notarised.staple = true;

    // The four bundles are: ad hoc with the default spec, team signed without runtime or
    // entitlement, team signed and stapled, and never signed.
    const auto adHoc = signedBundle ("adhoc").getFullPathName();
    const auto team = signedBundle ("team", teamWithoutRuntime).getFullPathName();
    const auto stapled = signedBundle ("stapled", notarised).getFullPathName();
    const auto unsignedBundle =
        orvenTest::makeBundle (tempRoot().getChildFile ("unsigned"), "ORVEN DAW.app").getFullPathName();
    const auto plist = adHoc + "/Contents/Info.plist";
    const auto entitlement = "com.apple.security.cs.disable-library-validation";

    struct Case
    {
        juce::String tool;
        juce::StringArray arguments;
        juce::uint32 exitCode;
        juce::StringArray present, absent;
    };
    // Each case gives a tool, its arguments and the exact exit code. Each present text must appear
    // as written. Each absent text must not appear in any letter case, so "runtime" cannot slip
    // into the team bundle's output.
    const Case cases[] = {
        {"PlistBuddy", {"-c", "Print :CFBundleIdentifier", plist}, 0, {"com.orvendaw.app"}, {}},
        {"PlistBuddy", {"-c", "Print :CFBundleMissing", plist}, 1, {}, {}},
        {"PlistBuddy", {"-c", "Print :CFBundleIdentifier", plist + ".missing"}, 1, {}, {}},
        {"PlistBuddy", {"-c", "Set :CFBundleIdentifier x", plist}, 2, {}, {}},
        {"defaults", {"read", adHoc + "/Contents/Info", "CFBundleShortVersionString"}, 0, {"13.0.0"}, {}},
        {"defaults", {"read", adHoc + "/Contents/Info", "CFBundleMissing"}, 1, {}, {}},
        {"codesign",
         {"-dv", "--verbose=4", adHoc},
         0,
         {"Executable=" + adHoc + "/Contents/MacOS/ORVEN DAW\n", "flags=0x10002(adhoc,runtime) ", "\nSignature=adhoc\n",
          "\nTeamIdentifier=not set\n"},
         {}},
        {"codesign",
         {"-dv", "--verbose=4", team},
         0,
         {"\nTeamIdentifier=ORVENTEAM1\n", "flags=0x0(none) "},
         {"runtime", "Signature=adhoc"}},
        {"codesign", {"-dv", "--verbose=4", unsignedBundle}, 1, {"not signed"}, {}},
        {"codesign",
         {"-d", "--entitlements", ":-", adHoc},
         0,
         {"Executable=" + adHoc + "/Contents/MacOS/ORVEN DAW\n", entitlement},
         {}},
        {"codesign", {"-d", "--entitlements", ":-", team}, 0, {}, {entitlement}},
        {"codesign", {"--sign", "-", adHoc}, 2, {}, {}},
        {"spctl", {"--assess", "--type", "execute", "--verbose=4", adHoc}, 3, {"rejected"}, {}},
        {"spctl", {"--assess", "--type", "execute", "--verbose=4", team}, 3, {"rejected", "Unnotarized"}, {}},
        {"spctl", {"--assess", "--type", "execute", "--verbose=4", stapled}, 0, {"accepted"}, {}},
        {"xcrun", {"stapler", "validate", adHoc}, 65, {"does not have a ticket stapled"}, {}},
        {"xcrun", {"stapler", "validate", stapled}, 0, {"The validate action worked!"}, {}},
        {"xcrun", {"altool", "--notarize-app"}, 72, {}, {}},
        {"hdiutil", {"create", "-srcfolder", adHoc, "x.dmg"}, 2, {}, {}},
    };

    for (const auto& c : cases)
    {
        const auto label = c.tool + " " + c.arguments.joinIntoString (" ");
        juce::String output;
        EXPECT_EQ (runMacTool (c.tool, c.arguments, output), c.exitCode) << label << "\n" << output;
        for (const auto& text : c.present)
            EXPECT_TRUE (output.contains (text)) << label << " lacks " << text << "\n" << output;
        for (const auto& text : c.absent)
            EXPECT_FALSE (output.containsIgnoreCase (text)) << label << " has " << text << "\n" << output;
    }

    // The property-list tools print the bare value.
    juce::String value;
    runMacTool ("PlistBuddy", {"-c", "Print :CFBundleIdentifier", plist}, value);
    // The whole output must equal the value, with no key name or label around it.
    EXPECT_EQ (value, "com.orvendaw.app");
}

TEST_F (SignatureToolsTest, SignRefusesImpossibleSignatures)
{
    const auto bundle = orvenTest::makeBundle (tempRoot(), "ORVEN DAW.app");
    const auto path = bundle.getFullPathName();
    // Every case uses the same unsigned bundle, except the missing one. A refused call must leave
    // no _CodeSignature folder, so a record written by any case also fails the checks of the cases
    // after it.
    const juce::StringArray refused[] = {
        {"sign", path},                                       // neither ad hoc nor team
        {"sign", path, "--adhoc", "--team", "ORVENTEAM1"},    // both
        {"sign", path, "--adhoc", "--runtime", "--notarize"}, // ad-hoc signatures are never notarised
        {"sign", path, "--team", "ORVENTEAM1", "--staple"},   // notarisation needs the runtime
        {"sign", path, "--team", "not a team!", "--runtime"},
        {"sign", tempRoot().getChildFile ("No.app").getFullPathName(), "--adhoc"},
    };
    for (const auto& arguments : refused)
    {
        juce::String output;
        EXPECT_NE (runMacTool ("orven-mactools", arguments, output), 0u) << arguments.joinIntoString (" ");
        EXPECT_FALSE (bundle.getChildFile ("Contents/_CodeSignature").exists()) << arguments.joinIntoString (" ");
    }
}
} // namespace
