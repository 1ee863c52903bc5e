#pragma once

#include "install/InstallService.h"
#include "install/InstalledFileVerifier.h"

#include <atomic>
#include <map>
#include <memory>

/** Checks, repairs and removes what the hub installed.

    A check compares every installed file with the product's list of files (installFileRecords::load). A repair of an
    application installs the installed version again from its verified Vault copy, through the install service and its
    journaled promotion; a repair of a sound pack rebuilds the pack's folder with fresh copies of the damaged files
    only (the intact ones and any extra files are carried over as hard links) and promotes it the same way. A removal
    moves the installed folder aside through a journaled promotion, drops the install's records and then deletes it:
    a crash at any point leaves the install or nothing, and the next start-up finishes or undoes it.

    The operations named ...Now run on the calling thread (a worker, or a test) under the install workflow lock; the
    others run them on a worker and call back on the message thread, also for a refusal. */
class InstallMaintenance
{
public:
    using Report = installedFileVerifier::Report;
    using VerifyDone = std::function<void (bool checked, const Report& report, const juce::String& failure)>;
    using Done = InstallService::CompletionCallback;

    InstallMaintenance (InstallService::Locations locations, VaultLocation vault);
    ~InstallMaintenance();

    void setVaultLocation (const VaultLocation& newLocation) { vault = newLocation; }

    /** Checks the installed product on a worker. `progress` is called on the worker. */
    void verify (const Product& product, std::shared_ptr<std::atomic<bool>> cancel,
                 installedFileVerifier::Progress progress, VerifyDone done);
    void uninstall (const Product& product, Done done);
    /** Repairs a sound pack on a worker. An application is repaired by reinstalling it (InstallService). */
    void repairPack (const Product& product, Done done);

    /** False with the failure when the product is not installed or has no list of files. */
    static bool verifyNow (const Product& product, const InstallService::Locations& locations,
                           const VaultLocation& vault, Report& report, juce::String& failure,
                           const installedFileVerifier::Progress& progress = {},
                           const std::atomic<bool>* cancel = nullptr);

    static bool uninstallNow (const Product& product, const InstallService::Locations& locations,
                              juce::String& message);

    static bool repairPackNow (const Product& product, const InstallService::Locations& locations,
                               const VaultLocation& vault, juce::String& message);

    /** "Remove ORVEN DAW 13.0.0 from Applications? The installer stays in the Vault." */
    static juce::String uninstallQuestion (const Product& product, const juce::String& installedVersion,
                                           const juce::String& vaultedVersion, const juce::File& installedLocation);

    /** Before the start-up recovery of a folder: what each unfinished promotion in it was doing, by journal. */
    static std::map<juce::File, juce::String> describePendingChanges (const juce::File& folder);

    /** After it: one line per journal that the recovery dealt with, saying which way it went. */
    static juce::StringArray describeRecoveredChanges (const std::map<juce::File, juce::String>& pending);

private:
    InstallService::Locations locations;
    VaultLocation vault;
    OwnerScopedPoster poster;

    JUCE_DECLARE_NON_COPYABLE (InstallMaintenance)
};
