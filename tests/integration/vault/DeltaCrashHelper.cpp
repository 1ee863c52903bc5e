// Runs one update of the catalogue's first product through the download service, as the hub does, and stops in the
// middle of the patch's application, printing "applying <bytes>", to wait there to be killed.
//
//   orven-delta-crash-helper <manifest file>
//
// It lives in the caller's HOME (the Vault is found through HubPaths) and network namespace.

#include "HelperDownload.h"

#include "catalogue/ManifestService.h"
#include "vault/DeltaPatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <manifest file>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto products =
        ManifestService::parseManifest (juce::File (juce::String::fromUTF8 (argv[1])).loadFileAsString());
    if (products.empty())
    {
        std::fprintf (stderr, "the manifest was refused\n");
        return 2;
    }

    deltaPatch::ScopedBlockWrittenHook hook (
        [] (juce::int64 bytes)
        {
            std::printf ("applying %lld\n", (long long)bytes);
            std::fflush (stdout);
            for (;;)
                ::pause(); // the test sends SIGKILL now
        });

    return vaultTest::runHelperDownload (products.front());
}
