/*
 * Tests `verifyMacInstallBundle` in a build with no trusted team, where the ad-hoc signing policy
 * applies. Each case makes a bundle with the fixture, signs it, sometimes alters it, and compares
 * the one message returned against one of the constants below. `verify` turns success into
 * `passed` and checks that success and an empty message go together. The checks cover the
 * configured product identity, the bundle's identifier, version and executable, the code
 * signature, the hardened runtime, the plug-in-host entitlement and the ad-hoc policy. The
 * signature check is shown to run before the runtime check.
 */
#include "install/BundleVerifier.h"
#include "install/SystemTools.h"

#include "support/MacBundleFixture.h"
#include "support/TempHome.h"

using namespace bundleVerifier;
using orvenTest::BundleSpec;
using orvenTest::SigningSpec;

namespace
{
const juce::String passed = "(passed)";
const juce::String identityMismatch = "The application bundle identity or version does not match the vaulted product.";
const juce::String noIdentity = "This Hub build has no trusted product identity configured.";
const juce::String noExecutable = "The application bundle does not contain its declared executable.";
// Prefix only: the signing tool's output follows it in the message.
const juce::String badSignature = "The application code signature is invalid: ";
const juce::String noRuntime = "The application is missing its hardened-runtime signature.";
const juce::String noEntitlement = "The application is missing the ORVEN plug-in-host entitlement.";
const juce::String notAdHoc = "The application does not match the owner-approved ad-hoc ORVEN signing policy.";

class BundleVerifierTest : public orvenTest::TempHomeTest
{
protected:
    void TearDown() override
    {
        systemTools::setStandInFolderForTesting ({});
        TempHomeTest::TearDown();
    }

    /** A bundle in its own folder, signed as asked. */
    juce::File signedBundle (const juce::String& folderName, const BundleSpec& spec = {},
                             const SigningSpec& signing = {})
    {
        const auto bundle = orvenTest::makeBundle (tempRoot().getChildFile (folderName), "ORVEN DAW.app", spec);
        juce::String output;
        // An `EXPECT` rather than an `ASSERT`, because gtest's fatal assertions cannot be used in
        // a function that returns a value. A failed signing is reported and the bundle is still
        // returned.
        EXPECT_TRUE (orvenTest::signBundle (bundle, signing, output)) << output;
        return bundle;
    }

    /** The refusal message, or `passed`. */
    static juce::String verify (const juce::File& bundle, const juce::String& productId = "orven-daw",
                                const juce::String& version = "13.0.0")
    {
        juce::String message;
        const bool ok = verifyMacInstallBundle (productId, version, bundle, message);
        // Success must come with an empty message, and a refusal with a non-empty one.
        EXPECT_EQ (ok, message.isEmpty()) << message;
        return ok ? passed : message;
    }
};

TEST_F (BundleVerifierTest, AdHocBundleWithRuntimeAndEntitlementPasses)
{
    // No team is configured in this build, so the ad-hoc policy is the one in force.
    EXPECT_TRUE (trustedTeamIdentifier().isEmpty());
    const auto bundle = signedBundle ("image");
    EXPECT_EQ (verify (bundle), passed);
    // "ORVEN-Daw" passes, so the product id itself is matched regardless of letter case.
    EXPECT_EQ (verify (bundle, "ORVEN-Daw"), passed);
}

TEST_F (BundleVerifierTest, IdentityChecks)
{
    struct Case
    {
        const char* label;
        juce::String productId, expectedVersion;
        BundleSpec spec;
        juce::String expected;
    };
    // Each spec changes one field of the default bundle, so each case breaks exactly one identity
    // rule.
    BundleSpec otherIdentifier, longerVersion, noExecutableKey, pathAsExecutable;
    otherIdentifier.identifier = "com.orvendaw.App";
    // Against an expected "13.0", the version "13.0.0" is refused: versions must be equal, not
    // merely share a prefix.
    longerVersion.version = "13.0.0";
    noExecutableKey.executable = {};
    pathAsExecutable.executable = "../ORVEN DAW";
    // The declared executable is a relative path and no file is written there. The refusal
    // therefore comes from the executable name alone.
    pathAsExecutable.writeExecutable = false;

    // The first two cases fail with `noIdentity`: an unknown product or an empty vaulted version
    // leaves nothing trusted to compare against. The rest reach the bundle and fail with
    // `identityMismatch`.
    const Case cases[] = {
        {"another product", "orven-drum-pack", "13.0.0", {}, noIdentity},
        {"no vaulted version", "orven-daw", "", {}, noIdentity},
        {"identifier differs in case", "orven-daw", "13.0.0", otherIdentifier, identityMismatch},
        {"version 13.0.0 against 13.0", "orven-daw", "13.0", longerVersion, identityMismatch},
        {"no CFBundleExecutable", "orven-daw", "13.0.0", noExecutableKey, identityMismatch},
        {"executable is a path", "orven-daw", "13.0.0", pathAsExecutable, identityMismatch},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto bundle = signedBundle ("identity-" + juce::String (index++), c.spec);
        EXPECT_EQ (verify (bundle, c.productId, c.expectedVersion), c.expected) << c.label;
    }

    // An Info.plist that is a link is not read, even when it points at a good one.
    const auto linked = signedBundle ("linked-plist");
    const auto plist = linked.getChildFile ("Contents/Info.plist");
    const auto elsewhere = tempRoot().getChildFile ("Info.plist");
    ASSERT_TRUE (plist.moveFileTo (elsewhere));
    // The real plist is moved away and replaced with a link to it, so its content stays valid and
    // only the link itself is at issue.
    ASSERT_TRUE (orvenTest::makeSymlink (elsewhere, plist));
    EXPECT_EQ (verify (linked), identityMismatch);
}

TEST_F (BundleVerifierTest, DeclaredExecutableMustBeARealFile)
{
    // Three ways the declared executable stops being a regular file: it is deleted, replaced by a
    // symbolic link to a real sibling binary, or replaced by a directory.
    const std::function<void (const juce::File&)> changes[] = {
        [] (const juce::File& executable) { executable.deleteFile(); },
        [] (const juce::File& executable)
        {
            const auto real = executable.getSiblingFile ("real-binary");
            executable.moveFileTo (real);
            orvenTest::makeLinkTo ("real-binary", executable);
        },
        [] (const juce::File& executable)
        {
            executable.deleteFile();
            executable.createDirectory();
        },
    };
    int index = 0;
    for (const auto& change : changes)
    {
        // Changed before signing, so that the signature itself is good and only the executable check can refuse.
        const auto bundle =
            orvenTest::makeBundle (tempRoot().getChildFile ("exe-" + juce::String (index++)), "ORVEN DAW.app");
        change (bundle.getChildFile ("Contents/MacOS/ORVEN DAW"));
        juce::String output;
        ASSERT_TRUE (orvenTest::signBundle (bundle, {}, output)) << output;
        // `index` has already been incremented, so a failure names its case as 1, 2 or 3.
        EXPECT_EQ (verify (bundle), noExecutable) << index;
    }
}

TEST_F (BundleVerifierTest, TamperedOrUnsignedBundleFailsTheSignatureCheck)
{
    struct Case
    {
        std::function<void (const juce::File&)> tamper;
        juce::String detail;
    };
    // Each detail is text from codesign's verbose output for the change: a modified, added or
    // missing resource, or the signature folder removed.
    const Case cases[] = {
        {[] (const juce::File& b)
         { b.getChildFile ("Contents/Resources/Sounds.bin").replaceWithText ("factorY sounds"); },
         "file modified: Contents/Resources/Sounds.bin"},
        {[] (const juce::File& b) { b.getChildFile ("Contents/Resources/extra.dylib").replaceWithText ("x"); },
         "file added: Contents/Resources/extra.dylib"},
        {[] (const juce::File& b) { b.getChildFile ("Contents/Resources/Sounds.bin").deleteFile(); },
         "file missing: Contents/Resources/Sounds.bin"},
        {[] (const juce::File& b) { b.getChildFile ("Contents/_CodeSignature").deleteRecursively(); },
         "code object is not signed at all"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // Signed without the runtime too: the signature check comes first and decides the message.
        SigningSpec noRuntimeSigning;
        noRuntimeSigning.runtime = false;
        const auto bundle = signedBundle ("tamper-" + juce::String (index++), {}, noRuntimeSigning);
        c.tamper (bundle);
        const auto message = verify (bundle);
        EXPECT_TRUE (message.startsWith (badSignature)) << message;
        EXPECT_TRUE (message.contains (c.detail)) << message;
    }
}

TEST_F (BundleVerifierTest, RuntimeEntitlementAndAdHocPolicy)
{
    struct Case
    {
        const char* folder;
        SigningSpec signing;
        juce::String expected;
        juce::String executable = "ORVEN DAW";
    };
    // Each spec turns off one piece of signing. `team` signs with a team identifier and staples,
    // which the ad-hoc policy must refuse.
    SigningSpec withoutRuntime, withoutEntitlement, entitlementFalse, neither, team;
    withoutRuntime.runtime = false;
    withoutEntitlement.entitlement = false;
    entitlementFalse.entitlementGranted = false;
    neither.runtime = false;
    neither.entitlement = false;
    team.team = "ORVENTEAM1";
    team.staple = true;

    // The signing tool names the executable by its full path, so folder and file names reach the text the checks
    // read: none of them may stand in for a signing flag, an entitlement or a policy line.
    const Case cases[] = {
        {"no-runtime", withoutRuntime, noRuntime},
        {"hardened-runtime-builds", withoutRuntime, noRuntime},
        {"flags", withoutRuntime, noRuntime, "flags=0x10000(runtime)"},
        {"no-entitlement", withoutEntitlement, noEntitlement},
        {"entitlement-set-to-false", entitlementFalse, noEntitlement},
        {"entitlement-named-by-the-executable", withoutEntitlement, noEntitlement,
         "com.apple.security.cs.disable-library-validation"},
        {"neither", neither, noRuntime},
        {"team-signed", team, notAdHoc},
        {"team-signed-as-if-ad-hoc", team, notAdHoc, "Signature=adhoc TeamIdentifier=not set"},
        {"passes", {}, passed, "runtime"},
    };
    for (const auto& c : cases)
    {
        BundleSpec spec;
        // Only the executable name differs from the default bundle.
        spec.executable = c.executable;
        EXPECT_EQ (verify (signedBundle (c.folder, spec, c.signing)), c.expected) << c.folder;
    }
}

TEST_F (BundleVerifierTest, ASigningToolThatCannotStartIsNamedInTheMessage)
{
    const auto bundle = signedBundle ("image");
    const auto tools = tempRoot().getChildFile ("only-plistbuddy");
    ASSERT_TRUE (tools.createDirectory());
    ASSERT_TRUE (
        orvenTest::makeSymlink (juce::File (orvenTest::macToolsExecutable()), tools.getChildFile ("PlistBuddy")));
    systemTools::setStandInFolderForTesting (tools);

    EXPECT_EQ (verify (bundle), badSignature +
                                    "Could not launch: " + tools.getChildFile ("codesign").getFullPathName() +
                                    " --verify --deep --strict --verbose=2 " + bundle.getFullPathName());
}

TEST_F (BundleVerifierTest, ReadPlistValue)
{
    const auto bundle = tempRoot().getChildFile ("plist/Tool.app");
    const auto plist = bundle.getChildFile ("Contents/Info.plist");
    juce::String value = "untouched";
    // With no Info.plist at all, the read fails.
    EXPECT_FALSE (readPlistValue (bundle, "CFBundleIdentifier", value));

    // `false` makes the keys case-sensitive.
    juce::StringPairArray keys (false);
    keys.set ("CFBundleIdentifier", "  com.orvendaw.app \n");
    keys.set ("CFBundleName", "   ");
    orvenTest::writeFile (plist, orvenTest::plistText (keys));

    // Whitespace and a trailing newline around the stored value are trimmed from the result.
    EXPECT_TRUE (readPlistValue (bundle, "CFBundleIdentifier", value));
    EXPECT_EQ (value, "com.orvendaw.app");
    value = "untouched";
    // A value that is only spaces counts as absent, as a missing key does. `value` stays unchanged
    // after both failures.
    EXPECT_FALSE (readPlistValue (bundle, "CFBundleName", value));
    EXPECT_FALSE (readPlistValue (bundle, "CFBundleVersion", value));
    EXPECT_EQ (value, "untouched");
}
} // namespace
