/*
 * Runs the vendor-side tools as child processes. The first test calls scripts/sign-manifest with
 * the demo secret key and various time options. Implausible times must give exit code 2 with a
 * reason and no signature file; other times must give a signature that ManifestTrust with the
 * built-in keys accepts. The second test runs a CMake configure of the shipping preset against a
 * keys file that is missing or holds no key line. It must stop with a message naming the file and
 * the demo preset command.
 */
#include "catalogue/ManifestTrust.h"

#include "support/ManifestSigning.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

// The vendor's side of the signed catalogue: scripts/sign-manifest, and the configure step that pins the keys.
namespace
{
using namespace orvenTest;

// ORVEN_SOURCE_DIR is a compile definition giving the source tree, where the script and the CMake
// project are found.
const juce::File sourceDir (juce::String (ORVEN_SOURCE_DIR));

struct Run
{
    // Stays -1 when the process cannot start or does not finish in time.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

Run run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run result;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    // The output is read in full first, then waitForProcessToFinish allows up to 120000 ms; a
    // timeout leaves exitCode at -1.
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        result.exitCode = (int)process.getExitCode();
    return result;
}

class SignManifestScript : public TempHomeTest
{
};

TEST_F (SignManifestScript, RefusesImplausibleTimesAndSignsPlausibleOnes)
{
    const auto key = demoSigningKey();
    const auto manifest = tempRoot().getChildFile ("manifest.json");
    writeFile (manifest, "{ \"manifestVersion\": 1, \"products\": [] }\n");
    const auto script = sourceDir.getChildFile ("scripts/sign-manifest").getFullPathName();
    const auto now = unixNow();

    const struct
    {
        const char* why;
        juce::StringArray options;
        const char* refusal; // nullptr: signed
    } cases[] = {
        {"now, expiring in 30 days", {"--expires", "+30 days"}, nullptr},
        {"an explicit plausible time", {"--timestamp", juce::String (now - 60)}, nullptr},
        {"milliseconds", {"--timestamp", juce::String (now * 1000)}, "at most 10 digits"},
        {"two days ahead", {"--timestamp", juce::String (now + 2 * 86400)}, "more than a day ahead"},
        {"negative", {"--timestamp", "-5"}, "takes Unix seconds"},
        {"not a number", {"--timestamp", "yesterday"}, "takes Unix seconds"},
        {"expiry before the signing time", {"--expires", "2001-01-01 UTC"}, "is not after the signing time"},
        {"expiry before 1970", {"--expires", "1960-01-01 UTC"}, "is not Unix seconds"},
        {"expiry that is no date", {"--expires", "whenever"}, "cannot read the date"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto signature = manifest.getSiblingFile ("manifest.json.minisig");
        // Removed before each row, so a refusal is checked against no file rather than one left by
        // an earlier row.
        signature.deleteFile();

        // Script, -s with the secret key, the row's options, and the manifest path last.
        juce::StringArray command{script, "-s", key.secretKey.getFullPathName()};
        command.addArray (c.options);
        command.add (manifest.getFullPathName());
        const auto result = run (command);

        if (c.refusal != nullptr)
        {
            // Exit code 2 marks a refused time; the reason is matched in stdout and stderr
            // together.
            EXPECT_EQ (result.exitCode, 2) << result.output;
            EXPECT_TRUE (result.output.contains (c.refusal)) << result.output;
            EXPECT_FALSE (signature.exists());
            continue;
        }

        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock bytes;
        manifest.loadFileAsData (bytes);
        // Each signature that is made is verified with the keys built into the hub, which must
        // include the demo key.
        const ManifestTrust trust (ManifestTrust::buildKeys(), tempRoot().getChildFile ("trust.json"));
        EXPECT_EQ (ManifestTrust::describe (trust.check (bytes, signature.loadFileAsString()).verdict), "accepted");
    }
}

// Keys are configuration: a shipping build with no vendor key file, or an empty one, stops at once and says why.
TEST (ManifestKeysConfiguration, AShippingBuildWithoutTheVendorsKeysStopsWithTheReason)
{
    // TemporaryFile supplies a unique path, which is made into a folder below.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto empty = folder.getFile().getChildFile ("empty.pub");
    // A comment line and blank lines only, so the file exists but holds no key.
    writeFile (empty, "untrusted comment: no key below\n\n");

    const struct
    {
        juce::File keys;
        juce::String message;
    } cases[] = {
        {folder.getFile().getChildFile ("missing.pub"),
         "No vendor manifest keys: " + folder.getFile().getChildFile ("missing.pub").getFullPathName() +
             " is missing."},
        {empty, "No vendor manifest keys: " + empty.getFullPathName() + " holds no key line."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys.getFileName());
        const auto build = folder.getFile().getChildFile ("build");
        // A fresh build folder for each row, so CMake's cache from the previous row cannot carry
        // the earlier keys path.
        build.deleteRecursively();
        const auto result = run ({"cmake", "--preset", "shipping", "-S", sourceDir.getFullPathName(), "-B",
                                  build.getFullPathName(), "-DORVEN_MANIFEST_KEYS_FILE=" + c.keys.getFullPathName()});
        // Configure must stop; the exact exit code is not pinned.
        EXPECT_NE (result.exitCode, 0);
        // CMake wraps long messages; compare the words.
        const auto words = [] (const juce::String& text)
        { return juce::StringArray::fromTokens (text, " \n", "").joinIntoString (" "); };
        // Both sides are reduced to words joined by single spaces, so line wrapping in CMake's
        // message cannot break the match.
        EXPECT_TRUE (words (result.output).contains (words (c.message))) << result.output;
        EXPECT_TRUE (words (result.output).contains ("cmake --preset demo")) << result.output;
    }
}
} // namespace
