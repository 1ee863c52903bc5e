#pragma once

#include "app/HubPaths.h"
#include "vault/DownloadService.h"

#include "support/MessagePump.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace vaultTest
{
inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The service's messages (the dashes are em dashes).
inline const juce::String sizeMessage =
    utf8 ("Integrity check failed (size mismatch) \xe2\x80\x94 the download was discarded. Please try again.");
inline const juce::String digestMessage =
    utf8 ("Integrity check failed (SHA-256 mismatch) \xe2\x80\x94 the download was discarded. Please try again.");
inline const juce::String transferMessage = utf8 ("Download failed \xe2\x80\x94 check your connection and try again.");

inline juce::String httpMessage (int status)
{
    return utf8 ("Download failed \xe2\x80\x94 the server answered HTTP ") + juce::String (status) + ".";
}

inline juce::File vaultFolder (const juce::String& id)
{
    return VaultLocation::fromHubPaths().directory.getChildFile (id);
}

/** The names in a folder, sorted (links not followed). */
inline std::set<juce::String> namesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& child :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.insert (child.getFileName());
    return names;
}

inline juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** The Range header ("-" for none) of every request for the path that the scripted server has logged, in order. */
inline std::vector<juce::String> rangesAskedFor (const juce::String& path)
{
    std::vector<juce::String> ranges;
    juce::StringArray lines;
    orvenTest::testWorld::root().getChildFile ("logs/scripted-server.log").readLines (lines);
    for (const auto& line : lines)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        if (words.size() == 4 && words[1] == "range" && words[3] == path)
            ranges.push_back (words[2]);
    }
    return ranges;
}

/** Every callback a download service made, in order, with the thread it came on. */
struct Recorder
{
    struct Event
    {
        juce::String productId;
        bool completion = false;
        double fraction = 0.0;
        bool ok = false;
        juce::String message;
        bool onMessageThread = false;
    };

    std::vector<Event> events;

    DownloadService::ProgressCallback progress()
    {
        return [this] (const juce::String& id, double fraction) {
            events.push_back ({id, false, fraction, false, {}, isMessageThread()});
        };
    }

    DownloadService::CompletionCallback completion()
    {
        return [this] (const juce::String& id, bool ok, const juce::String& message) {
            events.push_back ({id, true, 0.0, ok, message, isMessageThread()});
        };
    }

    std::vector<double> progressOf (const juce::String& id) const
    {
        std::vector<double> result;
        for (const auto& e : events)
            if (e.productId == id && !e.completion)
                result.push_back (e.fraction);
        return result;
    }

    std::vector<Event> completionsOf (const juce::String& id) const
    {
        std::vector<Event> result;
        for (const auto& e : events)
            if (e.productId == id && e.completion)
                result.push_back (e);
        return result;
    }

    bool isComplete (const juce::String& id) const { return !completionsOf (id).empty(); }

    /** The index of the first event of the product, or -1. */
    int firstIndexOf (const juce::String& id, bool completion) const
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].productId == id && events[i].completion == completion)
                return (int)i;
        return -1;
    }

    static bool isMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }
};

/** A fresh home, a clean vendor server and the scripted server for every test of the suite. */
class DownloadTest : public orvenTest::TempHomeTest
{
protected:
    static void SetUpTestSuite() { scripted = std::make_unique<orvenTest::ScriptedServer>(); }
    static void TearDownTestSuite() { scripted.reset(); }

    void SetUp() override
    {
        TempHomeTest::SetUp();
        ORVEN_REQUIRE_TESTWORLD();
        ASSERT_TRUE (scripted != nullptr && scripted->isRunning()) << "the scripted vendor server did not start";
        orvenTest::testWorld::clearServedFiles();
    }

    /** Serves the bytes from the download host's nginx and returns their URL. */
    static juce::String serve (const juce::String& path, const juce::MemoryBlock& bytes)
    {
        return orvenTest::testWorld::serveBytes (orvenTest::testWorld::downloadsHost, path, bytes);
    }

    /** Pumps the message loop until the product's download has completed. */
    static bool waitForCompletion (const Recorder& recorder, const juce::String& id, int timeoutMs = 60000)
    {
        return orvenTest::pumpUntil ([&] { return recorder.isComplete (id); }, timeoutMs);
    }

    static inline std::unique_ptr<orvenTest::ScriptedServer> scripted;
};
} // namespace vaultTest
