// Runs one uninstall or repair of the test's installed DAW or sound pack, as the hub's worker does, and reports every
// step that changed the disk on stdout ("point <n> <step> <journal state or ->"). At the chosen step it stops and
// waits to be killed.
//
//   orven-installed-crash-helper (uninstall | repair) (daw | pack) <system applications folder> <stop at>
//
// "stop at" 0 never stops. HOME and the XDG folders come from the test.

#include "install/InstallMaintenance.h"
#include "vault/VaultService.h"

#include "InstalledProducts.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using hubSecurity::PathPromotionTransaction;

namespace
{
int stopAt = 0;
int reached = 0;

void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

bool onStep (const PathPromotionTransaction::StepEvent& event)
{
    // A flush changes nothing that a crash could leave half-way.
    if (!event.done || event.step == PathPromotionTransaction::Step::syncMetadata)
        return true;

    ++reached;
    say ("point " + juce::String (reached) + " " + PathPromotionTransaction::getStepName (event.step) + " " +
         (event.journalState.isEmpty() ? "-" : event.journalState));
    if (reached == stopAt)
        for (;;)
            ::pause(); // the test sends SIGKILL now
    return true;
}

/** The DAW's repair: its installed version installed again from the Vault, on the install service's worker. */
bool reinstallDaw (const InstallService::Locations& locations, juce::String& message)
{
    juce::ScopedJuceInitialiser_GUI juce;
    InstallService service (locations, StartupRecovery::skip);
    const auto installer = VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw");

    bool done = false, ok = false;
    service.reinstallProduct (orvenTest::installed::daw(), installer,
                              [&] (bool succeeded, const juce::String& text)
                              {
                                  done = true;
                                  ok = succeeded;
                                  message = text;
                              });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s (uninstall|repair) (daw|pack) <system applications> <stop at>\n", argv[0]);
        return 2;
    }

    const juce::String operation (argv[1]), kind (argv[2]);
    const auto product = kind == "pack" ? orvenTest::installed::keysPack() : orvenTest::installed::daw();
    InstallService::Locations locations{
        juce::File (juce::String::fromUTF8 (argv[3])), InstallService::Locations::standard().userApplications, {}};
    stopAt = std::atoi (argv[4]);

    PathPromotionTransaction::ScopedStepHook hook (onStep);

    juce::String message;
    bool ok = false;
    if (operation == "uninstall")
        ok = InstallMaintenance::uninstallNow (product, locations, message);
    else if (kind == "pack")
        ok = InstallMaintenance::repairPackNow (product, locations, VaultLocation::fromHubPaths(), message);
    else
        ok = reinstallDaw (locations, message);

    say ((ok ? "done " : "failed ") + message);
    return ok ? 0 : 1;
}
