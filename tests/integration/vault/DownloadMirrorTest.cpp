#include "DownloadTestSupport.h"

#include "vault/VaultService.h"

#include "support/CapturingLogger.h"

// A partial download continued when mirrors come and go between attempts: kept bytes continue only from the source
// they came from, and bytes from a source that is no longer offered, or that turn out wrong, never reach the Vault.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

const juce::String mirrorBase = "http://mirror.orven.example/";

TEST_F (DownloadTest, APartialDownloadContinuesOnlyFromTheSourceItsBytesCameFrom)
{
    const auto bytes = makeInstallerBytes (2 << 20, 47);
    constexpr juce::int64 kept = 700000;
    const juce::MemoryBlock prefix (bytes.getData(), (size_t)kept);
    auto changed = bytes;
    static_cast<char*> (changed.getData())[(size_t)kept + 1000] ^= 1; // after the kept bytes

    struct Case
    {
        const char* name;
        juce::StringArray mirrors;   // configured for this run
        const char* keptFrom;        // "mirror", "vendor" or "gone": where the record says the kept bytes came from
        bool mirrorServesWrongBytes; // the mirror's copy differs after the kept bytes
        const char* firstSource;     // the log's first "from ..." of the download
        bool continued;              // whether that first transfer continued the kept bytes
        const char* servedBy;
    };
    const Case cases[] = {
        {"kept from the mirror, which is still offered",
         {mirrorBase},
         "mirror",
         false,
         "mirror.orven.example",
         true,
         "mirror.orven.example"},
        {"kept from the vendor, with a mirror now offered", {mirrorBase}, "vendor", false, "vendor", true, "vendor"},
        {"kept from a mirror no longer offered",
         {mirrorBase},
         "gone",
         false,
         "mirror.orven.example",
         false,
         "mirror.orven.example"},
        {"kept from a mirror no longer configured at all", {}, "mirror", false, "vendor", false, "vendor"},
        {"kept from the mirror, whose rest is wrong",
         {mirrorBase},
         "mirror",
         true,
         "mirror.orven.example",
         true,
         "vendor"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = juce::Uuid().toString().substring (0, 12) + "/Daw.dmg";
        const auto url = serve ("/" + path, bytes);
        const auto mirrorUrl =
            testWorld::serveBytes (testWorld::mirrorHost, "/" + path, c.mirrorServesWrongBytes ? changed : bytes);
        ASSERT_EQ (mirrorUrl, mirrorBase + path);

        // The partial download an earlier run left, with the source of its bytes in its record.
        const auto folder = vaultFolder ("orven-daw");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const auto part = folder.getChildFile ("Daw.dmg.part");
        ASSERT_TRUE (part.replaceWithData (prefix.getData(), prefix.getSize()));
        VaultService::PartialDownload record{url, (juce::int64)bytes.getSize(), referenceSha256 (bytes), kept, {}, {}};
        record.source = juce::String (c.keptFrom) == "mirror" ? mirrorUrl
                        : juce::String (c.keptFrom) == "gone" ? "http://old-mirror.lan/" + path
                                                              : juce::String();
        ASSERT_TRUE (VaultService::writePartialDownloadRecord (part, record));

        CapturingLogger log;
        DownloadService service;
        service.useMirrors (std::make_shared<MirrorSources> (c.mirrors));
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-daw", "1.0", url, bytes), {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));

        EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
        EXPECT_EQ (namesIn (folder), (std::set<juce::String>{"Daw.dmg", "vault.json"}));
        EXPECT_TRUE (contentOf (folder.getChildFile ("Daw.dmg")) == bytes);

        const auto first = "[HUB][DOWNLOAD] id=orven-daw from " + juce::String (c.firstSource) + " (";
        const auto lines = log.lines().joinIntoString ("\n");
        const auto firstLine =
            lines.fromFirstOccurrenceOf (first, true, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (firstLine.isNotEmpty()) << lines;
        EXPECT_EQ (firstLine.contains ("continuing at 700000"), c.continued) << lines;
        EXPECT_EQ (log.count ("[HUB][DOWNLOAD] id=orven-daw served by " + juce::String (c.servedBy) + " ("), 1)
            << lines;
        EXPECT_EQ (log.count ("[HUB][MIRROR][WARN] mirror.orven.example failed (" + digestMessage),
                   c.mirrorServesWrongBytes ? 1 : 0)
            << lines;
    }
}
} // namespace
