#pragma once

#include "install/InstallMaintenance.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class HubModel;

/** The hub model's part that answers for what is installed: verifying an installed product's files, repairing it and
    uninstalling it. It belongs to the model (which owns the services it uses), reports through the model's listeners
    and dialogs, and keeps no view. Commands run on the message thread; the work runs on workers. */
class InstalledCare
{
public:
    using Report = installedFileVerifier::Report;
    using VerifyDone = std::function<void (bool checked, const Report& report, const juce::String& failure)>;
    using Done = std::function<void (bool ok, const juce::String& message)>;

    InstalledCare (HubModel& model, InstallService::Locations locations, VaultLocation vault);
    ~InstalledCare();

    void setVaultLocation (const VaultLocation& vault);

    /** Checks every installed file of the product on a worker. The sentence goes to the status line and, with a
        window, to a message box that offers a repair when something is damaged; the list goes to the log. `done`
        hears the outcome while the model exists. */
    void verify (const juce::String& productId, VerifyDone done = {});
    /** Stops a running check; its outcome reports "Verification was cancelled.". */
    void cancelVerify (const juce::String& productId);
    bool isVerifying (const juce::String& productId) const { return verifications.count (productId) > 0; }
    /** How far the running check is, 0 to 1, or -1 when none runs. */
    double getVerifyProgress (const juce::String& productId) const;

    /** Why the product cannot be uninstalled now (it is being installed or repaired, it is running, it is not
        installed), or empty. */
    juce::String getUninstallRefusal (const juce::String& productId) const;
    /** The question asked before an uninstall. */
    juce::String getUninstallQuestion (const juce::String& productId) const;
    /** Asks first; only "Uninstall", while the model exists and nothing refuses it by then, removes the product. */
    void confirmUninstall (const juce::String& productId);
    /** Removes the product now, or tells why not. */
    void uninstall (const juce::String& productId, Done done = {});

    /** Repairs the product: an application is installed again from the Vault copy of its installed version, a sound
        pack has its damaged files replaced. When the Vault lacks that installer, offers to download it first. */
    void repair (const juce::String& productId, Done done = {});

private:
    void finishVerify (const juce::String& productId, bool checked, const Report& report, const juce::String& failure,
                       const VerifyDone& done);
    void offerRepair (const juce::String& productId, const juce::String& sentence);

    /** A change to what is installed begins: the product counts as busy and the status bar says what happens. */
    void beginChange (const juce::String& productId, const juce::String& status);

    /** That change ended: the product is free again, the status line cleared, the library rebuilt, and the
        outcome logged under the tag ("[HUB][REPAIR]"). */
    void endChange (const juce::String& productId, const char* logTag, bool ok, const juce::String& message);

    HubModel& model;
    InstallMaintenance maintenance;
    struct Verification
    {
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<std::atomic<int>> permille;
    };
    std::map<juce::String, Verification> verifications;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstalledCare)
    JUCE_DECLARE_NON_COPYABLE (InstalledCare)
};
