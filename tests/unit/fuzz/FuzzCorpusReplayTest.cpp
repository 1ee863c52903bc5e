/*
 * Replays each stored corpus file of every fuzz target through that target's entry point and
 * expects no reported problem. Each target pairs a corpus folder name with an entry that takes the
 * bytes, their size and a scratch folder. Lambdas adapt entries that take no scratch folder. An
 * entry returns an empty string when its checks hold, otherwise text describing what failed.
 */
#include "FuzzEntryPoints.h"

#include "support/TempHome.h"

#include <functional>

namespace
{
using Entry = std::function<juce::String (const std::uint8_t*, std::size_t, const juce::File& scratch)>;

struct Target
{
    const char* corpus;
    Entry entry;
};

const Target targets[] = {
    {"fuzz_manifest", [] (auto* data, auto size, auto&) { return fuzzEntry::manifest (data, size); }},
    {"fuzz_broker_frames", [] (auto* data, auto size, auto&) { return fuzzEntry::brokerFrames (data, size); }},
    {"fuzz_journal_recovery", fuzzEntry::journalRecovery},
    {"fuzz_content_archive", fuzzEntry::contentArchive},
    {"fuzz_creator_profile", fuzzEntry::creatorProfile},
    {"fuzz_vault_record", [] (auto* data, auto size, auto&) { return fuzzEntry::vaultRecord (data, size); }},
};

class FuzzCorpusReplayTest : public orvenTest::TempHomeTest
{
};

// Every seed, and every input a fuzzer once flagged and that was fixed, keeps every promise the fuzz target checks.
TEST_F (FuzzCorpusReplayTest, EverySeedAndKeptFindingKeepsItsPromises)
{
    const juce::File corpora (ORVEN_FUZZ_CORPUS_DIR);
    // One scratch folder under the temporary home is handed to every entry, for every target and
    // file.
    const auto scratch = tempRoot().getChildFile ("scratch");

    for (const auto& target : targets)
    {
        const auto folder = corpora.getChildFile (target.corpus);
        int replayed = 0;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto problem =
                target.entry (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), scratch);
            // The failure message names the corpus and file, so a failing input can be found and
            // replayed alone.
            EXPECT_EQ (problem, juce::String()) << target.corpus << "/" << file.getFileName();
            ++replayed;
        }
        // A missing or misnamed corpus folder yields no files; requiring at least three makes that
        // fail instead of passing with nothing replayed.
        EXPECT_GE (replayed, 3) << target.corpus;
    }
}
} // namespace
