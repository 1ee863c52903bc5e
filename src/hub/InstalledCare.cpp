/*
 * Runs the upkeep of installed products for HubModel: checking installed files, uninstalling and
 * repairing. Each action first checks refusals against the model's state, then marks the product
 * busy and shows a status. Checks are marked in verifications; uninstall and repair go into
 * model.activeInstalls. The work is handed to InstallMaintenance or the install service.
 * Completions hold a weak reference: they clear the mark, tell the user and the model's listeners,
 * and call the optional done, but do nothing at all once this object is gone.
 */
#include "hub/InstalledCare.h"

#include "hub/HubModel.h"
#include "vault/VaultService.h"

namespace
{
const juce::String ellipsis = juce::String::charToString (0x2026);

void logReport (const juce::String& productId, const installedFileVerifier::Report& report)
{
    // Any source other than record or seal is logged as "archive".
    const juce::String source = report.source == InstalledFileList::Source::record ? "record"
                                : report.source == InstalledFileList::Source::seal ? "seal"
                                                                                   : "archive";
    juce::Logger::writeToLog ("[HUB][VERIFY] id=" + productId + " against its " + source + ": " + report.sentence());
    // Each detail line is logged separately after the summary sentence.
    for (const auto& line : report.detailLines())
        juce::Logger::writeToLog ("[HUB][VERIFY] id=" + productId + " " + line);
}
} // namespace

InstalledCare::InstalledCare (HubModel& owner, InstallService::Locations locations, VaultLocation vault)
    : model (owner)
    , maintenance (std::move (locations), std::move (vault))
{
}

InstalledCare::~InstalledCare()
{
    // Running checks stop at their next read; their outcomes find this object gone.
    for (auto& [id, verification] : verifications)
        verification.cancel->store (true);
}

void InstalledCare::setVaultLocation (const VaultLocation& vault)
{
    maintenance.setVaultLocation (vault);
}

//==============================================================================
void InstalledCare::verify (const juce::String& productId, VerifyDone done)
{
    // An unknown id or a check already running for this product is ignored silently, and done is
    // not called.
    const auto* instance = model.findInstance (productId);
    if (instance == nullptr || isVerifying (productId))
        return;

    const auto product = instance->product;
    // Shared with the worker and with getVerifyProgress: a cancel flag, and progress in permille
    // from 0 to 1000. The map entry is what marks the product as being verified.
    Verification verification{std::make_shared<std::atomic<bool>> (false), std::make_shared<std::atomic<int>> (0)};
    verifications[productId] = verification;
    model.setStatus ("Verifying " + product.name + ellipsis);
    model.refreshLibrary();

    juce::WeakReference<InstalledCare> weakThis (this);
    const auto permille = verification.permille;
    auto progress = [permille, weakThis, productId] (juce::int64 bytesDone, juce::int64 total)
    {
        // With 250 of 1000 bytes this gives 250 permille, which the status shows as 25%. A total
        // of zero counts as complete, 1000.
        const int now = total > 0 ? static_cast<int> ((bytesDone * 1000) / total) : 1000;
        // One report per tenth of a percent at most.
        if (permille->exchange (now) == now)
            return;
        // The status changes only while the check is still listed, so a progress post that arrives
        // after finishVerify cannot overwrite the final status.
        juce::MessageManager::callAsync (
            [weakThis, productId, now]
            {
                if (weakThis != nullptr && weakThis->isVerifying (productId))
                    weakThis->model.setStatus ("Verifying " + weakThis->model.nameOf (productId) + ellipsis + " " +
                                               juce::String (now / 10) + "%");
            });
    };

    // The outcome reaches finishVerify only while this object exists.
    maintenance.verify (product, verification.cancel, std::move (progress),
                        [weakThis, productId, done] (bool checked, const Report& report, const juce::String& failure)
                        {
                            if (weakThis != nullptr)
                                weakThis->finishVerify (productId, checked, report, failure, done);
                        });
}

void InstalledCare::cancelVerify (const juce::String& productId)
{
    const auto found = verifications.find (productId);
    if (found != verifications.end())
        found->second.cancel->store (true);
}

double InstalledCare::getVerifyProgress (const juce::String& productId) const
{
    const auto found = verifications.find (productId);
    // −1 means no check is running; otherwise the result is a fraction, for example 250 permille
    // gives 0.25.
    return found == verifications.end() ? -1.0 : found->second.permille->load() / 1000.0;
}

void InstalledCare::finishVerify (const juce::String& productId, bool checked, const Report& report,
                                  const juce::String& failure, const VerifyDone& done)
{
    // The entry is erased first, so isVerifying is already false for the library refresh, the
    // listeners and a repair offered below.
    verifications.erase (productId);
    const auto name = model.nameOf (productId);

    if (!checked)
    {
        juce::Logger::writeToLog ("[HUB][VERIFY][WARN] id=" + productId + " not checked: " + failure);
        model.setStatus ({});
        model.showWarning ("Verify Installation", name + " could not be checked.\n\n" + failure);
    }
    else
    {
        logReport (productId, report);
        model.setStatus (name + ": " + report.sentence());
        // A cancelled check is shown as information even though it is not intact; repair is
        // offered only for a completed check that found damage.
        if (report.isIntact() || report.cancelled)
            model.showInformation ("Verify Installation", report.sentence());
        else
            offerRepair (productId, report.sentence());
    }

    model.refreshLibrary();
    // Listeners hear "intact" only for a completed, intact check. The text is the report's
    // sentence when checked, or the failure otherwise.
    model.tellListeners (
        [&] (HubModel::Listener& l)
        { l.installedCheckFinished (productId, checked && report.isIntact(), checked ? report.sentence() : failure); });
    if (done)
        done (checked, report, failure);
}

void InstalledCare::offerRepair (const juce::String& productId, const juce::String& sentence)
{
    // Without the dialog no repair is offered; the status bar still shows the sentence.
    if (model.dialogs.askOkCancelWithIcon == nullptr)
        return;

    juce::WeakReference<InstalledCare> weakThis (this);
    model.dialogs.askOkCancelWithIcon (HubDialogs::Icon::warning, "Verify Installation",
                                       sentence + "\n\nThe list is in the log. Repair replaces what is damaged or "
                                                  "missing from the installer in the Vault.",
                                       "Repair", "Close",
                                       [weakThis, productId] (bool repairNow)
                                       {
                                           if (repairNow && weakThis != nullptr)
                                               weakThis->repair (productId);
                                       });
}

//==============================================================================
juce::String InstalledCare::getUninstallRefusal (const juce::String& productId) const
{
    // The first reason that applies is returned, in this order: not listed, installing or
    // repairing, verifying, application running, no installed location.
    const auto* instance = model.findInstance (productId);
    if (instance == nullptr)
        return "This product is not listed.";

    const auto& name = instance->product.name;
    if (model.activeInstalls.count (productId) > 0)
        return name + " is being installed or repaired. Uninstall it once that has finished.";
    if (isVerifying (productId))
        return name + " is being verified. Uninstall it once the check has finished.";
    // With no install service, the running-application check is skipped.
    if (model.installService != nullptr && model.installService->isStartedApplicationRunning (productId))
        return name + " is still running. Quit it, then uninstall it.";
    if (InstallService::findInstalledLocation (instance->product) == juce::File())
        return name + " is not installed.";
    return {};
}

juce::String InstalledCare::getUninstallQuestion (const juce::String& productId) const
{
    const auto* instance = model.findInstance (productId);
    // An unknown product gets an empty question.
    if (instance == nullptr)
        return {};
    return InstallMaintenance::uninstallQuestion (instance->product, instance->installedVersion,
                                                  instance->vaultedVersion,
                                                  InstallService::findInstalledLocation (instance->product));
}

void InstalledCare::confirmUninstall (const juce::String& productId)
{
    // A refusal is shown as a warning without asking, and nothing happens when no dialog is
    // available.
    if (const auto refusal = getUninstallRefusal (productId); refusal.isNotEmpty())
    {
        model.showWarning ("Uninstall", refusal);
        return;
    }

    if (model.dialogs.askOkCancelWithIcon == nullptr)
        return;

    juce::WeakReference<InstalledCare> weakThis (this);
    model.dialogs.askOkCancelWithIcon (HubDialogs::Icon::warning, "Uninstall " + model.nameOf (productId),
                                       getUninstallQuestion (productId), "Uninstall", "Cancel",
                                       [weakThis, productId] (bool confirmed)
                                       {
                                           // The answer may come after an install or a start of the product.
                                           if (confirmed && weakThis != nullptr)
                                               weakThis->uninstall (productId);
                                       });
}

void InstalledCare::uninstall (const juce::String& productId, Done done)
{
    // Checked again because the confirmation may arrive after the state has changed. done receives
    // the refusal text.
    if (const auto refusal = getUninstallRefusal (productId); refusal.isNotEmpty())
    {
        model.showWarning ("Uninstall", refusal);
        if (done)
            done (false, refusal);
        return;
    }

    // findInstance is non-null here, because the refusal above is empty only for a listed product.
    const auto product = model.findInstance (productId)->product;
    // From here a second uninstall or a repair of this product is refused until endChange.
    beginChange (productId, "Uninstalling " + product.name + ellipsis);

    juce::WeakReference<InstalledCare> weakThis (this);
    maintenance.uninstall (product,
                           [weakThis, productId, done] (bool ok, const juce::String& message)
                           {
                               if (weakThis == nullptr)
                                   return;
                               weakThis->endChange (productId, "[HUB][UNINSTALL]", ok, message);
                               auto& hub = weakThis->model;
                               // Success gives a transient status; failure gives a warning dialog.
                               if (ok)
                                   hub.setTransientStatus (message);
                               else
                                   hub.showWarning ("Uninstall Failed", message);
                               hub.tellListeners ([&] (HubModel::Listener& l)
                                                  { l.uninstallFinished (productId, ok, message); });
                               if (done)
                                   done (ok, message);
                           });
}

//==============================================================================
void InstalledCare::repair (const juce::String& productId, Done done)
{
    // Shows the reason as a warning and passes it to done; the refusals below use it.
    const auto fail = [&] (const juce::String& why)
    {
        model.showWarning ("Repair", why);
        if (done)
            done (false, why);
    };

    const auto* instance = model.findInstance (productId);
    if (instance == nullptr)
        return fail ("This product is not listed.");
    // This refusal shows no warning from here and only reports through done.
    if (model.refuseVaultWork())
    {
        if (done)
            done (false, "The Vault cannot be used now.");
        return;
    }

    // The instance is copied, and the pointer from findInstance is not used after this point.
    const auto copy = *instance;
    const auto& name = copy.product.name;

    if (model.activeInstalls.count (productId) > 0 || isVerifying (productId))
        return fail (name + " is busy. Repair it once the running work has finished.");
    // A product counts as not installed only when it has no recorded version and no installed
    // location can be found.
    if (copy.installedVersion.isEmpty() && InstallService::findInstalledLocation (copy.product) == juce::File())
        return fail (name + " is not installed.");

    // Only the installed version's own installer can repair it.
    const bool vaultHoldsIt = copy.vaultedVersion.isNotEmpty() &&
                              (copy.installedVersion.isEmpty() || copy.vaultedVersion == copy.installedVersion);
    // The vaulted installer must match the installed version, or stand alone when no version is
    // recorded. For example, installed "1.2" with vaulted "1.3" is not held, while no installed
    // version with vaulted "1.3" is held.
    if (!vaultHoldsIt)
    {
        // A download is offered only when online and when the installed version equals the
        // catalogue's current version; otherwise the message points to updating instead.
        const bool canFetch = model.isOnline() && copy.installedVersion == copy.product.version;
        const auto why = "The Vault does not hold the installer of " + name + " " + copy.installedVersion + ".";
        if (!canFetch || model.dialogs.askOkCancelWithIcon == nullptr)
            return fail (why + (canFetch ? " Download it first." : " Update it instead."));

        juce::WeakReference<InstalledCare> weakThis (this);
        model.dialogs.askOkCancelWithIcon (HubDialogs::Icon::info, "Repair", why + " Download it first?", "Download",
                                           "Cancel",
                                           [weakThis, productId, done, why] (bool download)
                                           {
                                               // The download starts only if the product is still
                                               // listed when the answer comes. done is called with
                                               // false whatever the answer, even after this object
                                               // is gone.
                                               if (download && weakThis != nullptr)
                                                   if (const auto* i = weakThis->model.findInstance (productId))
                                                       weakThis->model.startDownload (*i);
                                               // Repair itself waits for the user to choose it again.
                                               if (done)
                                                   done (false, why + (download ? " It is being downloaded; repair "
                                                                                  "again once it is in the Vault."
                                                                                : juce::String()));
                                           });
        return;
    }

    // The product is marked busy before the work starts, so verify-adjacent refusals and uninstall
    // see it as running.
    beginChange (productId, "Repairing " + name + ellipsis);

    juce::WeakReference<InstalledCare> weakThis (this);
    // endChange runs before the user and listeners are told, so they already see the product as no
    // longer busy.
    auto finished = [weakThis, productId, done] (bool ok, const juce::String& message)
    {
        if (weakThis == nullptr)
            return;
        weakThis->endChange (productId, "[HUB][REPAIR]", ok, message);
        auto& hub = weakThis->model;
        if (ok)
            hub.showInformation ("Repair Complete", message);
        else
            hub.showWarning ("Repair Failed", message);
        hub.tellListeners ([&] (HubModel::Listener& l) { l.repairFinished (productId, ok, message); });
        if (done)
            done (ok, message);
    };

    // Factory content is repaired through maintenance; every other install type is reinstalled
    // from the vaulted installer by the install service.
    if (copy.product.installType == Product::InstallType::factoryContent)
        maintenance.repairPack (copy.product, std::move (finished));
    else
        model.installService->reinstallProduct (copy.product, copy.vaultedInstallerPath, std::move (finished));
}

//==============================================================================
void InstalledCare::beginChange (const juce::String& productId, const juce::String& status)
{
    // This set is what the uninstall and repair refusals, and the Vault import, read as work in
    // progress.
    model.activeInstalls.insert (productId);
    model.setStatus (status);
    model.refreshLibrary();
}

void InstalledCare::endChange (const juce::String& productId, const char* logTag, bool ok, const juce::String& message)
{
    // For example, tag "[HUB][REPAIR]", id "p", ok false and message "m" log "[HUB][REPAIR] id=p
    // failed: m".
    model.activeInstalls.erase (productId);
    model.setStatus ({});
    model.refreshLibrary();
    juce::Logger::writeToLog (juce::String (logTag) + " id=" + productId + (ok ? " " : " failed: ") + message);
}
