// Runs one promotion, or one start-up recovery, the way the hub's services do, and reports every step that changed
// the disk on stdout ("point <n> <step> <journal state or ->"). At the chosen step it stops and waits to be killed.
//
//   orven-promotion-crash-helper promote <staged> <target> <record or -> <new record content file or -> <stop at>
//                                [caller-fails | <step>[:<journal state>]]
//   orven-promotion-crash-helper recover <folder> <record or -> <hub-owned folder: 0 or 1> <stop at>
//
// "stop at" 0 never stops. A promotion activates, writes the new record and commits. With "caller-fails" the caller's
// own step fails after the record was written and it rolls back; with a step name that step fails the first time it
// is about to run, so that the transaction rolls back on its own. Either way a line "rollback" comes first: every
// point after it lies inside the roll-back.

#include "platform/DurableFile.h"
#include "security/PathPromotionTransaction.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using hubSecurity::PathPromotionTransaction;
using Step = PathPromotionTransaction::Step;

namespace
{
int stopAt = 0;
int reached = 0;

void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

void diskChanged (const char* step, const juce::String& journalState)
{
    ++reached;
    say ("point " + juce::String (reached) + " " + step + " " + (journalState.isEmpty() ? "-" : journalState));

    if (reached == stopAt)
        for (;;)
            ::pause(); // the test sends SIGKILL now
}

juce::File fileArgument (const char* text)
{
    return juce::String (text) == "-" ? juce::File() : juce::File (juce::String::fromUTF8 (text));
}

/** A step that fails once, as "<step>" or "<step>:<journal state>". */
struct InjectedFailure
{
    bool armed = false;
    Step step = Step::snapshotMetadata;
    juce::String journalState;

    bool parse (const juce::String& text)
    {
        const auto name = text.upToFirstOccurrenceOf (":", false, false);
        journalState = text.fromFirstOccurrenceOf (":", false, false);
        for (int i = 0;; ++i)
        {
            const auto candidate = static_cast<Step> (i);
            const juce::String candidateName (PathPromotionTransaction::getStepName (candidate));
            if (candidateName == "unknown")
                return false;
            if (candidateName == name)
            {
                step = candidate;
                armed = true;
                return true;
            }
        }
    }

    bool firesAt (const PathPromotionTransaction::StepEvent& event)
    {
        if (!armed || event.step != step || (journalState.isNotEmpty() && event.journalState != journalState))
            return false;
        armed = false;
        return true;
    }
};

PathPromotionTransaction::StepHook makeHook (InjectedFailure& failure)
{
    return [&failure] (const PathPromotionTransaction::StepEvent& event)
    {
        if (!event.done)
        {
            if (!failure.firesAt (event))
                return true;
            say ("rollback");
            return false;
        }

        // A flush changes nothing that a crash could leave half-way.
        if (event.step != Step::syncMetadata)
            diskChanged (PathPromotionTransaction::getStepName (event.step), event.journalState);
        return true;
    };
}

int promote (char** argv, const juce::String& failureText)
{
    const auto staged = fileArgument (argv[2]);
    const auto target = fileArgument (argv[3]);
    const auto record = fileArgument (argv[4]);
    const auto newRecord = fileArgument (argv[5]);
    const bool callerFails = failureText == "caller-fails";

    InjectedFailure failure;
    if (failureText.isNotEmpty() && !callerFails && !failure.parse (failureText))
    {
        std::fprintf (stderr, "unknown step %s\n", failureText.toRawUTF8());
        return 2;
    }

    PathPromotionTransaction::ScopedStepHook hook (makeHook (failure));

    PathPromotionTransaction transaction;
    juce::String message;
    if (!transaction.activate (staged, target, message, record))
    {
        say ("failed " + message);
        return 1;
    }

    if (record != juce::File())
    {
        juce::MemoryBlock content;
        if (!newRecord.loadFileAsData (content) || !durableFile::writeTextAtomically (record, content.toString()))
        {
            say ("could not write the record");
            return 2;
        }
        diskChanged ("callerRecord", {});
    }

    if (callerFails)
    {
        say ("rollback");
        const bool restored = transaction.rollbackInternal (message);
        say ((restored ? "rolled back " : "failed ") + message);
        return 1;
    }

    if (!transaction.commit (message))
    {
        say ("failed " + message);
        return 1;
    }

    say ("committed " + message);
    return message.isEmpty() ? 0 : 1;
}

int recover (char** argv)
{
    const auto folder = fileArgument (argv[2]);
    const auto record = fileArgument (argv[3]);
    const bool hubOwned = juce::String (argv[4]) == "1";

    InjectedFailure none;
    PathPromotionTransaction::ScopedStepHook hook (makeHook (none));

    juce::StringArray notes;
    const bool ok = PathPromotionTransaction::recoverDirectory (folder, record, notes, hubOwned);
    for (const auto& note : notes)
        say ("note " + note);
    say (ok ? "recovered" : "not recovered");
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "promote" && (argc == 7 || argc == 8))
    {
        stopAt = std::atoi (argv[6]);
        return promote (argv, argc == 8 ? juce::String (argv[7]) : juce::String());
    }

    if (mode == "recover" && argc == 6)
    {
        stopAt = std::atoi (argv[5]);
        return recover (argv);
    }

    std::fprintf (stderr,
                  "usage: %s promote <staged> <target> <record|-> <new record file|-> <stop at> [caller-fails|<step>]\n"
                  "       %s recover <folder> <record|-> <hub-owned 0|1> <stop at>\n",
                  argv[0], argv[0]);
    return 2;
}
