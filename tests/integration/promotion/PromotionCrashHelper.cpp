// Runs one promotion the way the hub's services do (activate, write the new record, commit) and reports every step
// that changed the disk on stdout. At the chosen step it stops and waits to be killed.
//
//   orven-promotion-crash-helper <staged> <target> <record or -> <new record content file or -> <stop at, 0 = never>

#include "platform/DurableFile.h"
#include "security/PathPromotionTransaction.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using hubSecurity::PathPromotionTransaction;

namespace
{
int stopAt = 0;
int reached = 0;

void diskChanged (const char* step, const juce::String& journalState)
{
    ++reached;
    std::printf ("point %d %s %s\n", reached, step, journalState.isEmpty() ? "-" : journalState.toRawUTF8());
    std::fflush (stdout);

    if (reached == stopAt)
        for (;;)
            ::pause(); // the test sends SIGKILL now
}

juce::File fileArgument (const char* text)
{
    return juce::String (text) == "-" ? juce::File() : juce::File (juce::String::fromUTF8 (text));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: %s <staged> <target> <record|-> <new record file|-> <stop at>\n", argv[0]);
        return 2;
    }

    const auto staged = fileArgument (argv[1]);
    const auto target = fileArgument (argv[2]);
    const auto record = fileArgument (argv[3]);
    const auto newRecord = fileArgument (argv[4]);
    stopAt = std::atoi (argv[5]);

    PathPromotionTransaction::ScopedStepHook hook ([] (const PathPromotionTransaction::StepEvent& event) {
        // A flush changes nothing that a crash could leave half-way.
        if (event.done && event.step != PathPromotionTransaction::Step::syncMetadata)
            diskChanged (PathPromotionTransaction::getStepName (event.step), event.journalState);
        return true;
    });

    PathPromotionTransaction transaction;
    juce::String message;
    if (! transaction.activate (staged, target, message, record))
    {
        std::printf ("failed %s\n", message.toRawUTF8());
        return 1;
    }

    if (record != juce::File())
    {
        juce::MemoryBlock content;
        if (! newRecord.loadFileAsData (content) || ! durableFile::writeTextAtomically (record, content.toString()))
        {
            transaction.rollbackInternal (message);
            std::printf ("failed to write the record %s\n", message.toRawUTF8());
            return 1;
        }
        diskChanged ("callerRecord", {});
    }

    if (! transaction.commit (message))
    {
        std::printf ("failed %s\n", message.toRawUTF8());
        return 1;
    }

    std::printf ("committed %s\n", message.toRawUTF8());
    std::fflush (stdout);
    return message.isEmpty() ? 0 : 1;
}
