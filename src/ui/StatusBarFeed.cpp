/*
 * Relays hub model events into the status bar, so the feed holds no state of its own beyond the
 * two references. The constructor wires the bar's path click to the model, registers as a listener
 * and fills in the Vault info only if the model has already started; later library and vault-state
 * events refresh it again. The destructor undoes both links.
 */
#include "ui/StatusBarFeed.h"

#include "hub/HubSelfUpdate.h"
#include "ui/HubDisplayRules.h"

StatusBarFeed::StatusBarFeed (HubModel& hubModel, StatusBar& statusBar)
    : model (hubModel)
    , bar (statusBar)
{
    bar.onVaultPathClicked = [this] { model.openVault(); };
    model.addListener (this);
    if (model.isStarted())
        refreshVaultInfo();
}

StatusBarFeed::~StatusBarFeed()
{
    model.removeListener (this);
    // The bar's click handler captures this, so it is cleared before the feed is gone.
    bar.onVaultPathClicked = nullptr;
}

void StatusBarFeed::refreshVaultInfo()
{
    bar.setVaultPath (model.getVaultDirectory().getFullPathName());
    bar.setFreeDisk (model.getVaultFreeSpace());
}

void StatusBarFeed::statusMessageChanged (const juce::String& text)
{
    // The notice of a newer hub carries the command that installs it.
    const auto newerHub = model.getNewerHubVersion();
    // Only a status text equal to the notice for the newer version gets the install command; any
    // other text, or no newer version, passes an empty command.
    const bool aboutTheHub = newerHub.isNotEmpty() && text == hubSelfUpdate::noticeText (newerHub);
    if (text.isEmpty())
        bar.clearStatusMessage();
    else
        bar.setStatusMessage (text, aboutTheHub ? hubSelfUpdate::updateCommand() : juce::String());
}

void StatusBarFeed::downloadProgressChanged (const juce::String& name, double fraction,
                                             const ProductInstance::DownloadFigures& figures)
{
    bar.setDownloadProgress (fraction, name);
    bar.setDownloadFigures (figures);
}

void StatusBarFeed::vaultMoveProgressChanged (juce::int64 bytesDone, juce::int64 bytesTotal)
{
    // A zero or unknown total shows 0 rather than dividing by zero; 512 of 1024 bytes gives 0.5.
    const auto fraction = bytesTotal > 0 ? (double)bytesDone / (double)bytesTotal : 0.0;
    bar.setTaskProgress (fraction,
                         "Moving the Vault: " + hub::formatBytes (bytesDone) + " of " + hub::formatBytes (bytesTotal));
}
