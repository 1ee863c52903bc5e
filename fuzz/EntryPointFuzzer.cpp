// One libFuzzer executable per reader of outside data: ORVEN_FUZZ_ENTRY names the function of fuzzEntry that this
// executable drives. A broken promise stops the run like a crash, with the sentence that says which one.
#include "FuzzEntryPoints.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <unistd.h>

#ifndef ORVEN_FUZZ_ENTRY
#error "ORVEN_FUZZ_ENTRY must name a function of fuzzEntry"
#endif

namespace
{
juce::File workFolder;

/** The Vault reader writes to the log; a fuzzing run has no use for millions of lines. */
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

SilentLogger silentLogger;

void removeWorkFolder()
{
    juce::Logger::setCurrentLogger (nullptr);
    workFolder.deleteRecursively();
}

/** The entry gets a scratch folder when it takes one. */
template <typename Entry>
juce::String runEntry (Entry entry, const std::uint8_t* data, std::size_t size)
{
    if constexpr (std::is_invocable_v<Entry, const std::uint8_t*, std::size_t>)
        return entry (data, size);
    else
        return entry (data, size, workFolder.getChildFile ("scratch"));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // A private home for the run: the Vault reader finds its folders through HOME and the XDG variables, and nothing
    // a target writes may reach the real ones. In memory where the machine offers it, since the content installer
    // flushes what it extracts.
    std::string pattern =
        juce::File ("/dev/shm").isDirectory() ? "/dev/shm/orven-fuzz-XXXXXX" : "/tmp/orven-fuzz-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();

    workFolder = juce::File (pattern);
    for (const auto* variable : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
    {
        const auto folder = workFolder.getChildFile (variable);
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    juce::Logger::setCurrentLogger (&silentLogger);
    std::atexit (removeWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = runEntry (&fuzzEntry::ORVEN_FUZZ_ENTRY, data, size);
    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "broken promise: %s\n", problem.toRawUTF8());
        __builtin_trap();
    }
    return 0;
}
