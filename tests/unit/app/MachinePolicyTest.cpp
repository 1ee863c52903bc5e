// The machine policy: a root-owned, strictly read file that wins over settings.json, or is refused whole.

#include "app/MachinePolicy.h"
#include "app/HubSettings.h"

#include "support/CapturingLogger.h"
#include "support/OtherUser.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace orvenTest;

// The fixture writes the policy under the temporary root with a chosen mode. It places a settings
// file beside it, so HubSettings can be built from an explicit file and policy instead of the home
// paths.
class MachinePolicyTest : public TempHomeTest
{
protected:
    // Writes the text, then sets the mode with chmod, so a mode such as 0666 applies as given
    // instead of through the umask. The file is owned by whoever runs the test.
    juce::File writePolicy (const juce::String& text, mode_t mode = 0644)
    {
        const auto file = tempRoot().getChildFile ("etc/policy.json");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        ::chmod (file.getFullPathName().toRawUTF8(), mode);
        return file;
    }

    juce::File settingsFile() const { return tempRoot().getChildFile ("settings.json"); }
};

TEST_F (MachinePolicyTest, AFileThatBreaksAnyRuleIsRefusedWhole)
{
    // A file written by a non-root process belongs to that user, so every row would be refused for
    // ownership.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files owned by root need root";

    // A valid manifestUrl member reused inside other rows, so each refusal comes from the member
    // under test.
    const juce::String good = R"("manifestUrl": "https://cache.studio.example/manifest.json")";
    struct Row
    {
        const char* name;
        juce::String text;
        mode_t mode;
        // reason is a fragment that must appear in getProblem(). An empty one marks the only
        // accepted row.
        const char* reason; // empty: accepted
    };
    // The first row uses every allowed key and is accepted. Each later row breaks one rule: an
    // unknown key, an http catalogue URL, a relative Vault path, a bad or non-array mirror list, a
    // non-boolean switch, a negative, text or fractional limit, non-object or broken JSON, or a
    // world-writable mode. Plain http is refused for manifestUrl but accepted in mirrors.
    const Row rows[] = {
        {"every key",
         "{" + good +
             R"(, "vaultDirectory": "/srv/vault", "mirrors": ["http://cache.lan/"], )"
             R"("downloadSpeedLimit": 2097152, "userMayChange": false})",
         0644, ""},
        {"unknown key", "{" + good + R"(, "mirror": []})", 0644, "unknown key \"mirror\""},
        {"plain http catalogue", R"({"manifestUrl": "http://cache.lan/manifest.json"})", 0644, "\"manifestUrl\""},
        {"relative Vault", R"({"vaultDirectory": "vault"})", 0644, "\"vaultDirectory\""},
        {"mirror not a URL", R"({"mirrors": ["cache.lan"]})", 0644, "\"mirrors\""},
        {"mirrors not an array", R"({"mirrors": "http://cache.lan/"})", 0644, "\"mirrors\""},
        {"switch as text", R"({"userMayChange": "no"})", 0644, "\"userMayChange\""},
        {"negative speed limit", R"({"downloadSpeedLimit": -1})", 0644, "\"downloadSpeedLimit\""},
        {"speed limit as text", R"({"downloadSpeedLimit": "2 MB/s"})", 0644, "\"downloadSpeedLimit\""},
        {"fractional speed limit", R"({"downloadSpeedLimit": 1.5})", 0644, "\"downloadSpeedLimit\""},
        {"not an object", "[]", 0644, "not one JSON object"},
        {"not JSON", "{" + good + ",}", 0644, "not one JSON object"},
        {"writable by others", "{" + good + "}", 0666, "writable by users other than root"},
    };

    for (const auto& row : rows)
    {
        const auto policy = MachinePolicy::read (writePolicy (row.text, row.mode));
        // For the accepted row, every value is parsed. manifestUrl and downloadSpeedLimit are
        // enforced because userMayChange is false.
        if (juce::String (row.reason).isEmpty())
        {
            EXPECT_TRUE (policy.getProblem().isEmpty()) << row.name << ": " << policy.getProblem();
            EXPECT_EQ (policy.getVaultDirectory(), juce::File ("/srv/vault")) << row.name;
            EXPECT_EQ (policy.getMirrors(), juce::StringArray ("http://cache.lan/")) << row.name;
            EXPECT_TRUE (policy.enforces ("manifestUrl")) << row.name;
            EXPECT_EQ (policy.getDownloadSpeedLimit(), 2097152) << row.name;
            EXPECT_TRUE (policy.enforces ("downloadSpeedLimit")) << row.name;
            continue;
        }
        // For a refused row nothing applies: no URL, no enforcement, no mirrors. This holds even
        // where the good manifestUrl sits beside the bad member.
        EXPECT_TRUE (policy.getProblem().contains (row.reason)) << row.name << ": " << policy.getProblem();
        EXPECT_TRUE (policy.getManifestUrl().isEmpty()) << row.name << ": nothing of it applies";
        EXPECT_FALSE (policy.enforces ("manifestUrl")) << row.name;
        EXPECT_FALSE (policy.hasMirrors()) << row.name;
    }

    // Owned by anyone but root: refused, however good its content.
    const auto file = writePolicy ("{" + good + "}");
    // OtherUser::unused supplies the uid and gid for chown. Only the owner changes, and the
    // content is the accepted good member.
    const auto other = OtherUser::unused();
    ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), other.uid, other.gid), 0);
    EXPECT_TRUE (MachinePolicy::read (file).getProblem().contains ("not owned by root"));

    // No file: no policy and nothing to say.
    const auto absent = MachinePolicy::read (tempRoot().getChildFile ("none.json"));
    // A missing file is no problem: the problem text is empty and nothing is enforced.
    EXPECT_TRUE (absent.getProblem().isEmpty());
    EXPECT_FALSE (absent.enforces ("manifestUrl"));
}

TEST_F (MachinePolicyTest, EnforcedKeysWinOverTheUsersSettingsAndDefaultsGiveWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files owned by root need root";

    // The user's own values for all four keys, each different from the policy's, so the winner can
    // be told apart.
    settingsFile().replaceWithText (R"({"manifestUrl": "https://mine.example/m.json", "vaultDirectory": "/home/me/V",)"
                                    R"( "mirrors": ["https://my.mirror.example/"], "downloadSpeedLimit": 1048576})");
    // Builds the same policy each time, with only userMayChange set from the argument.
    const auto policyText = [] (bool mayChange)
    {
        return juce::String (R"({"manifestUrl": "https://cache.studio.example/manifest.json", )"
                             R"("vaultDirectory": "/srv/vault", "mirrors": ["http://cache.lan/"], )"
                             R"("downloadSpeedLimit": 4194304, "userMayChange": )") +
               (mayChange ? "true}" : "false}");
    };

    {
        // With userMayChange false, every policy value overrides the user's.
        HubSettings enforced (settingsFile(), MachinePolicy::read (writePolicy (policyText (false))));
        EXPECT_EQ (enforced.getManifestUrl(), "https://cache.studio.example/manifest.json");
        EXPECT_EQ (enforced.getVaultDirectory(), juce::File ("/srv/vault"));
        EXPECT_EQ (enforced.getMirrors(), juce::StringArray ("http://cache.lan/"));
        EXPECT_TRUE (enforced.isSetByAdministrator ("manifestUrl"));
        EXPECT_TRUE (enforced.isSetByAdministrator ("vaultDirectory"));

        // The user cannot change them, and the user's own values stay in the file for a machine without the policy.
        enforced.setManifestUrl ("https://other.example/m.json");
        // setVaultDirectory reports the refusal through its result. For setManifestUrl, only the
        // unchanged getter is checked.
        EXPECT_FALSE (enforced.setVaultDirectory (juce::File ("/tmp/elsewhere")));
        EXPECT_EQ (enforced.getManifestUrl(), "https://cache.studio.example/manifest.json");
        // The user's URL is still in the file, so the enforced value was not written over it.
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("https://mine.example/m.json"));

        // The studio's speed limit holds; the user's cannot replace it.
        EXPECT_EQ (enforced.getDownloadSpeedLimit(), 4194304);
        EXPECT_TRUE (enforced.isSetByAdministrator ("downloadSpeedLimit"));
        EXPECT_FALSE (enforced.setDownloadSpeedLimit (0));
        EXPECT_EQ (enforced.getDownloadSpeedLimit(), 4194304);
    }

    {
        // With userMayChange true, the user's values win wherever the user's file sets them.
        HubSettings defaults (settingsFile(), MachinePolicy::read (writePolicy (policyText (true))));
        EXPECT_EQ (defaults.getManifestUrl(), "https://mine.example/m.json");
        EXPECT_EQ (defaults.getVaultDirectory(), juce::File ("/home/me/V"));
        EXPECT_EQ (defaults.getMirrors(), juce::StringArray ("https://my.mirror.example/"));
        EXPECT_EQ (defaults.getDownloadSpeedLimit(), 1048576) << "the user's own limit";
        EXPECT_FALSE (defaults.isSetByAdministrator ("manifestUrl"));

        // The settings file here does not exist, so the policy's values act as the defaults.
        HubSettings fresh (tempRoot().getChildFile ("empty.json"),
                           MachinePolicy::read (writePolicy (policyText (true))));
        EXPECT_EQ (fresh.getManifestUrl(), "https://cache.studio.example/manifest.json") << "the machine's default";
        EXPECT_EQ (fresh.getVaultDirectory(), juce::File ("/srv/vault"));
        EXPECT_EQ (fresh.getDownloadSpeedLimit(), 4194304) << "the machine's default";
    }

    // A malformed policy: one clear log line, and the hub runs on the user's settings and its own defaults.
    CapturingLogger log;
    // A number where a URL string belongs makes the whole policy refused.
    HubSettings refused (settingsFile(), MachinePolicy::read (writePolicy (R"({"manifestUrl": 7})")));
    // Exactly one policy error line must be logged across reading the policy and building the
    // settings.
    EXPECT_EQ (log.count ("[HUB][POLICY][ERROR]"), 1) << log.lines().joinIntoString ("\n");
    // The refused policy leaves the user's URL in force and marks nothing as set by the
    // administrator.
    EXPECT_EQ (refused.getManifestUrl(), "https://mine.example/m.json");
    EXPECT_FALSE (refused.isSetByAdministrator ("manifestUrl"));
}
} // namespace
