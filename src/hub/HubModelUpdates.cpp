// The hub model's control over its downloads: pause and resume, the speed limit, update all, and the one summary that
// ends a run of several downloads or updates.

#include "hub/HubModel.h"

#include "hub/PrimaryAction.h"
#include "hub/TransferText.h"
#include "install/FactoryContentInstallService.h"

#include <sys/stat.h>

namespace
{
/** The device of the folder, or of its nearest ancestor that exists (an install folder made at the first install). */
bool deviceOf (juce::File folder, dev_t& device)
{
    // Walks up until a folder exists, so an install folder not yet made still gives the device it
    // will be made on; the loop stops at the root, whose parent is itself.
    while (!folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    struct stat info = {};
    // A failed stat returns false, and installRoomOnVaultDisk then treats the two places as
    // different disks.
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    // Only st_dev is kept; two places on the same volume compare equal on it.
    device = info.st_dev;
    return true;
}

// countOf (1, "download", "downloads") gives "1 download" and countOf (3, …) gives "3 downloads";
// zero takes the plural.
juce::String countOf (int count, const juce::String& singular, const juce::String& plural)
{
    return juce::String (count) + " " + (count == 1 ? singular : plural);
}
} // namespace

void HubModel::pauseDownload (const juce::String& productId)
{
    // Ids that are not running are ignored, so pausing a paused or unknown download does nothing.
    if (!downloads.isActive (productId))
        return;

    juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + productId + " pause asked for");
    // The paused job ends through its completion callback, in handleDownloadComplete.
    downloadService->pauseDownload (productId);
}

void HubModel::pauseAllDownloads()
{
    // The ids are collected before any is paused, so pausing cannot disturb the walk over the
    // fractions map even if it changes it.
    std::vector<juce::String> running;
    for (const auto& [productId, fraction] : downloads.getFractions())
    {
        juce::ignoreUnused (fraction);
        running.push_back (productId);
    }
    for (const auto& productId : running)
        pauseDownload (productId);
}

bool HubModel::setDownloadSpeedLimit (juce::int64 bytesPerSecond)
{
    // When the settings refuse the value, the service keeps its old limit and the caller gets
    // false.
    if (!settings.setDownloadSpeedLimit (bytesPerSecond))
        return false;

    // The limit is read back from the settings rather than taken from the argument, so the service
    // gets the stored value; zero or less is logged as "off".
    const auto limit = settings.getDownloadSpeedLimit();
    if (downloadService != nullptr)
        downloadService->setSpeedLimit (limit);
    juce::Logger::writeToLog ("[HUB][DOWNLOAD] speed limit " +
                              (limit > 0 ? juce::String (limit) + " bytes/s" : juce::String ("off")));
    return true;
}

void HubModel::tellPausedDownloads()
{
    std::vector<const ProductInstance*> paused;
    for (const auto& instance : instances)
        if (instance.isDownloadPaused())
            paused.push_back (&instance);

    // One paused download shows its name and how far it got, several show only a count, and none
    // leaves the status as it was.
    if (paused.size() == 1)
        setStatus (paused.front()->product.name + ": " +
                   hub::formatPausedAt (paused.front()->pausedBytes, paused.front()->pausedTotal));
    else if (paused.size() > 1)
        setStatus (countOf ((int)paused.size(), "download", "downloads") + " paused: RESUME continues each");
}

juce::int64 HubModel::installRoomOnVaultDisk (const Product& product, const juce::File& vaultFolder) const
{
    const auto target = product.installType == Product::InstallType::factoryContent
                            ? FactoryContentInstallService::getContentRoot()
                            : InstallService::Locations::standard().userApplications;
    dev_t vaultDevice = 0, targetDevice = 0;
    // The room is 0 unless the Vault and the install target share a device; for example, a Vault
    // on an external disk asks no room of it.
    if (!deviceOf (vaultFolder, vaultDevice) || !deviceOf (target, targetDevice) || vaultDevice != targetDevice)
        return 0;

    // What the install unpacks takes about what its installer does.
    if (const auto* asset = product.getAssetForCurrentPlatform(); asset != nullptr && asset->sizeBytes > 0)
        return asset->sizeBytes;
    // Without a usable asset size, the product's size is used, clamped so a negative size gives 0.
    return juce::jmax ((juce::int64)0, product.sizeBytes);
}

//==============================================================================
std::vector<ProductInstance> HubModel::getUpdatesOffered() const
{
    std::vector<ProductInstance> offered;
    for (const auto& instance : instances)
        if (instance.state == ProductInstance::State::updateAvailable)
            offered.push_back (instance);
    return offered;
}

void HubModel::updateAll()
{
    const auto offered = getUpdatesOffered();
    // Nothing happens while a run is already going, when nothing is offered, or when the Vault is
    // moving or missing; refuseVaultWork has shown the warning in those last two cases.
    if (updateRun != nullptr || offered.empty() || refuseVaultWork())
        return;

    updateRun = std::make_unique<UpdateRun>();
    updateRun->total = (int)offered.size();
    juce::Logger::writeToLog ("[HUB][UPDATE] update all: " + juce::String (updateRun->total) + " products");

    for (const auto& instance : offered)
    {
        const auto id = instance.product.id;
        // Updates whose installer is already in the Vault are queued straight for install; the
        // rest wait in downloading, and a download that is already running is joined instead of
        // started again.
        if (hub::updateInstallsFromVault (instance))
        {
            updateRun->toInstall.push_back (id);
            continue;
        }
        updateRun->downloading.insert (id);
        if (!downloads.isActive (id))
            startDownload (instance);
    }
    // Starts the first queued install; if every install is refused at once and nothing is
    // downloading, the run ends here with its summary.
    installNextUpdate();
}

bool HubModel::countDownloadInRun (const juce::String& productId, bool ok, const juce::String& message)
{
    // erase returns how many ids it removed, so only downloads this run waits on are routed into
    // it; those skip the download tally and return true.
    if (updateRun != nullptr && updateRun->downloading.erase (productId) > 0)
    {
        if (ok)
            updateRun->toInstall.push_back (productId);
        else
            ++updateRun->failed; // not downloaded (failed, cancelled or paused): not installed by this run
        return true;
    }

    // Cancelled and paused downloads are not counted as failures in the download summary.
    if (ok)
        ++downloadRun.succeeded;
    else if (message != "Cancelled" && message != "Paused")
        ++downloadRun.failed;

    const bool several = downloadRun.started >= 2;
    const auto ended = downloadRun.succeeded + downloadRun.failed;
    // With started 3, succeeded 2 and failed 1 and no download left, the body reads "2 of 3
    // verified into the Vault; 1 failed."
    if (several && downloads.isEmpty() && ended > 0)
    {
        const auto body =
            downloadRun.failed == 0
                ? countOf (downloadRun.succeeded, "verified installer is", "verified installers are") + " in the Vault."
                : juce::String (downloadRun.succeeded) + " of " + juce::String (ended) + " verified into the Vault; " +
                      juce::String (downloadRun.failed) + " failed.";
        announceOnDesktop ("All downloads finished", body);
    }
    // The result says whether the run had two or more downloads, whether or not the summary was
    // announced.
    return several;
}

bool HubModel::countInstallInRun (const juce::String& productId, bool ok)
{
    // Only the install this run started is counted; any other install returns false and leaves the
    // run alone.
    if (updateRun == nullptr || updateRun->installing != productId)
        return false;

    updateRun->installing = {};
    // The ternary picks which counter is incremented, installed or failed.
    ++(ok ? updateRun->installed : updateRun->failed);
    return true;
}

void HubModel::installNextUpdate()
{
    // Returns while an install of the run is going, so installs run one at a time.
    if (updateRun == nullptr || updateRun->installing.isNotEmpty())
        return;

    // One install at a time, each from the Vault once its download is in.
    while (!updateRun->toInstall.empty())
    {
        const auto id = updateRun->toInstall.front();
        // Installs are taken in queue order, first in first out.
        updateRun->toInstall.erase (updateRun->toInstall.begin());

        const auto* instance = findInstance (id);
        // A product that is no longer listed, or that is already installing outside the run,
        // counts as failed.
        if (instance == nullptr || activeInstalls.count (id) > 0)
        {
            ++updateRun->failed;
            continue;
        }

        updateRun->installing = id;
        startInstall (*instance, false);
        // The run can be gone once startInstall returns, so it is checked before it is touched
        // again.
        if (updateRun == nullptr)
            return;
        // An install that is neither active nor counted was refused before it began, so the run
        // moves on to the next.
        if (activeInstalls.count (id) == 0 && updateRun->installing == id)
        {
            // Refused before it began (no installer in the Vault, the Vault busy): told already.
            updateRun->installing = {};
            ++updateRun->failed;
            continue;
        }
        sayUpdateProgress();
        return;
    }

    // Nothing is queued but downloads are still due, so the run stays open and only reports
    // progress.
    if (!updateRun->downloading.empty())
    {
        sayUpdateProgress();
        return;
    }

    // Moving the run out clears updateRun before the summary is reported; with total 4, installed
    // 3 and failed 1 the summary is "3 of 4 updates installed; 1 not."
    const auto run = std::move (updateRun);
    const auto summary = juce::String (run->installed) + " of " + juce::String (run->total) + " updates installed" +
                         (run->failed > 0 ? "; " + juce::String (run->failed) + " not" : juce::String()) + ".";
    juce::Logger::writeToLog ("[HUB][UPDATE] update all ended: " + summary);
    setTransientStatus ("Update all: " + summary);
    announceOnDesktop (run->failed == 0 ? "All updates installed" : "Updates finished", summary);
}

void HubModel::sayUpdateProgress()
{
    if (updateRun == nullptr)
        return;

    const auto& run = *updateRun;
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // For example "Updating all: 1 of 3 installed", then the product installing and "2 downloads
    // to go" when they apply.
    auto text = "Updating all: " + juce::String (run.installed) + " of " + juce::String (run.total) + " installed";
    if (run.installing.isNotEmpty())
        text << dot << "installing " << nameOf (run.installing);
    if (!run.downloading.empty())
        text << dot << countOf ((int)run.downloading.size(), "download", "downloads") << " to go";
    setStatus (text);
}
