// Runs one download through the download service, as the hub does, and reports on stdout every moment of its
// promotion at which the disk has just changed. At the chosen moment it stops and waits to be killed.
//
//   orven-download-crash-helper <product id> <version> <url> <sha256> <size> <stop at, 0 = never>
//
// It lives in the caller's HOME (the Vault is found through HubPaths) and network namespace.

#include "HelperDownload.h"

#include "security/PathPromotionTransaction.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using hubSecurity::PathPromotionTransaction;

namespace
{
int stopAt = 0;
std::atomic<int> reached{0};

void diskChanged (const juce::String& what)
{
    const auto point = ++reached;
    std::printf ("point %d %s\n", point, what.toRawUTF8());
    std::fflush (stdout);

    if (point == stopAt)
        for (;;)
            ::pause(); // the test sends SIGKILL now
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 7)
    {
        std::fprintf (stderr, "usage: %s <id> <version> <url> <sha256> <size> <stop at>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    Product product;
    product.id = juce::String::fromUTF8 (argv[1]);
    product.name = "Crash test product";
    product.version = juce::String::fromUTF8 (argv[2]);
    product.platforms["mac"] = {juce::String::fromUTF8 (argv[3]), argv[4], std::atoll (argv[5])};
    stopAt = std::atoi (argv[6]);

    PathPromotionTransaction::ScopedStepHook hook (
        [] (const PathPromotionTransaction::StepEvent& event)
        {
            // The service writes its record between activation and commit; the commit's flush of it comes next.
            if (event.step == PathPromotionTransaction::Step::syncMetadata)
            {
                if (!event.done)
                    diskChanged ("recordWritten -");
            }
            else if (event.done)
            {
                diskChanged (juce::String (PathPromotionTransaction::getStepName (event.step)) + " " +
                             (event.journalState.isEmpty() ? juce::String ("-") : event.journalState));
            }
            return true;
        });

    return vaultTest::runHelperDownload (product);
}
