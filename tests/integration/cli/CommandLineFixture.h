#pragma once

// The fixture of the command-line tests: orven-hub run as a separate process, as a script or an administrator runs
// it, in a fresh home, against the test world's vendor server.

#include "app/HubPaths.h"
#include "platform/SingleInstanceGuard.h"
#include "vault/VaultService.h"

#include "support/CraftedZip.h"
#include "support/ManifestSigning.h"
#include "support/ManifestText.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace orvenTest
{
/** One run of orven-hub: its exit code and output, and with --json its lines parsed. */
struct CliRun
{
    int exitCode = -1;
    juce::String output;
    std::vector<juce::var> events; // with --json: every line, parsed
    juce::var result;              // with --json: the last line

    bool hasEvent (const juce::String& name, const juce::String& product = {}) const
    {
        return std::any_of (events.begin(), events.end(),
                            [&] (const juce::var& e) {
                                return e["event"].toString() == name &&
                                       (product.isEmpty() || e["product"].toString() == product);
                            });
    }
};

/** A fresh home per test, and orven-hub run in it as a separate process with no display. */
class CommandLineTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ::unsetenv ("DISPLAY"); // the command line must never need one
        if (testWorld::isActive())
            testWorld::clearServedFiles();
    }

    static juce::File program()
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable ("ORVEN_BIN_DIR", {});
        return dir.isNotEmpty() ? juce::File (dir).getChildFile ("orven-hub")
                                : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                      .getParentDirectory()
                                      .getParentDirectory()
                                      .getChildFile ("orven-hub");
    }

    /** Runs the program with the arguments; with --json among them, every line of its output must be one object.
        Offline, it runs in a network namespace of its own with no route at all (not even loopback). */
    CliRun run (juce::StringArray arguments, bool offline = false)
    {
        arguments.insert (0, program().getFullPathName());
        if (offline)
        {
            arguments.insert (0, "--net");
            arguments.insert (0, "unshare");
        }
        juce::ChildProcess process;
        CliRun result;
        if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        {
            ADD_FAILURE() << "could not start " << arguments[0];
            return result;
        }
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        result.exitCode = (int)process.getExitCode();

        if (arguments.contains ("--json"))
        {
            for (const auto& line : juce::StringArray::fromLines (result.output.trimEnd()))
            {
                const auto parsed = juce::JSON::parse (line);
                EXPECT_TRUE (parsed.isObject()) << "not one JSON object: " << line;
                EXPECT_TRUE (parsed["event"].isString()) << line;
                result.events.push_back (parsed);
            }
            if (!result.events.empty())
                result.result = result.events.back();
            EXPECT_EQ (result.result["event"].toString(), "result") << result.output;
            EXPECT_EQ ((int)result.result["exitCode"], result.exitCode) << result.output;
            EXPECT_EQ ((bool)result.result["ok"], result.exitCode == 0) << result.output;
        }
        return result;
    }

    /** A sound pack served by the vendor's download host and listed in the signed catalogue served by its hub. */
    juce::MemoryBlock servePack()
    {
        const auto archive = tempRoot().getChildFile ("served/pack-1.0.0.zip");
        writeBytes (archive, craftZip ({{"Pack/", "", false, {}, {}, 040755},
                                        {"Pack/LICENSE.txt", "licence"},
                                        {"Pack/Default.patch", "<patch/>", true}}));
        juce::MemoryBlock bytes;
        EXPECT_TRUE (archive.loadFileAsData (bytes));
        auto pack =
            makeContentPack ("orven-synths", "1.0.0", "https://downloads.orven.example/packs/synths.zip", bytes);
        pack.name = "ORVEN Synths";
        testWorld::serveSignedManifest (manifestText ({pack}));
        return bytes;
    }

    /** The home's settings.json. */
    static void writeSettings (const juce::String& json)
    {
        HubPaths::ensureDirectoriesExist();
        ASSERT_TRUE (HubPaths::getSettingsFile().replaceWithText (json));
    }

    static juce::String logText() { return HubPaths::getLogFile().loadFileAsString(); }

    static juce::var productIn (const CliRun& listing, const juce::String& id)
    {
        if (auto* products = listing.result["products"].getArray())
            for (const auto& product : *products)
                if (product["id"].toString() == id)
                    return product;
        return {};
    }
};
} // namespace orvenTest
