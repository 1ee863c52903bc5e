#pragma once

#include "catalogue/Product.h"
#include "platform/OwnerScopedPoster.h"
#include "security/PathPromotionTransaction.h"
#include "security/StartupRecovery.h"
#include "vault/VaultLocation.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

/** Installs a product whose installer is in the Vault, answers where a product is installed, opens an installed
    application, and at construction finishes or undoes installs that a crash interrupted.

    Before anything is installed, the installer is proven to be the exact payload its Vault record describes. An
    application ships as a disk image: it is mounted read-only, the one bundle for the product is found and verified,
    copied under a hidden name into the system applications folder (or, when that fails, the user's), verified again
    and promoted into place together with the install record "installed.json". A sound pack is handed to the
    factory-content installer.

    Public operations run on the message thread. Each install runs on its own worker, one at a time across the process;
    results come back on the message thread.
*/
class InstallService
{
public:
    /** (ok, the sentence to show the user). */
    using CompletionCallback = std::function<void (bool ok, const juce::String& message)>;

    /** The folders installs go to and are looked up in. */
    struct Locations
    {
        juce::File systemApplications; // "/Applications"
        juce::File userApplications;   // ~/Applications
        juce::File factoryContentRoot; // empty: the factory-content installer's default root

        /** The hub's own folders (HubPaths). */
        static Locations standard();
    };

    /** Runs the start-up recovery of both applications folders and of the factory content, writing each note to the
        log as "[INSTALL RECOVERY] " + note; with StartupRecovery::skip the folders are left as they are. Installers
        are taken from the Vault at `vault`. */
    explicit InstallService (Locations locations = Locations::standard(),
                             StartupRecovery recovery = StartupRecovery::run,
                             VaultLocation vault = VaultLocation::fromHubPaths());

    /** Points the installs that start from now on at the Vault's new place (after a move, when none runs). */
    void setVaultLocation (const VaultLocation& newLocation) { vault = newLocation; }
    ~InstallService();

    /** Checks the installer's Vault record on this thread, then installs on a worker, which first proves the
        installer's size and SHA-256 against the record once it holds the install lock. onDone is always called later
        on the message thread, also for a refusal, and also when the service is gone by then. */
    void installProduct (const Product& product, const juce::File& installer, CompletionCallback onDone);

    /** The same operation. */
    void reinstallProduct (const Product& product, const juce::File& installer, CompletionCallback onDone);

    /** The installed application bundle for the id, or the empty File: the recorded path when it is an allowed
        location, otherwise the first matching bundle in the system, then the user applications folder. */
    static juce::File findInstalledLocation (const juce::String& productId,
                                             const Locations& locations = Locations::standard());

    /** For a sound pack, its installed version folder; otherwise as above. */
    static juce::File findInstalledLocation (const Product& product,
                                             const Locations& locations = Locations::standard());

    /** Opens the installed application; false when none is found or it could not be started. */
    bool openInstalledProduct (const juce::String& productId);

    /** Whether an application this service started for the id still runs (on macOS, where the system starts it, the
        hub cannot tell and answers false). */
    bool isStartedApplicationRunning (const juce::String& productId) const;

    /** Sets the id's entry in "installed.json" to the location and now, keeping every other entry. False, with the
        error set, when the location is not an allowed bundle for the id, another entry differs from the id only in
        letter case, or the file could not be written. */
    static bool recordInstall (const juce::String& productId, const juce::File& location, juce::String& error,
                               const Locations& locations = Locations::standard(), const juce::String& filesToken = {});
    // filesToken: the token of the install's record of files (installFileRecords), kept in its entry as "files".

    /** The token of the id's record of files ("files" in its entry of "installed.json"), or empty. */
    static juce::String readFilesToken (const juce::String& productId);

    /** Removes the id's entry from "installed.json", keeping every other entry. True when no entry is left. */
    static bool removeInstallRecord (const juce::String& productId, juce::String& error);

    /** Whole install workflows (installs, repairs, removals) take turns on this lock, across the process. */
    static juce::CriticalSection& workflowLock();

    /** Mounts the image, finds and verifies the product's bundle, copies it into an applications folder, verifies the
        copy and activates it through the transaction (which the caller then commits or rolls back). The image is
        detached and its mount folder removed before this returns, whatever happened. On success the message says
        where the bundle went and installedBundle names it. */
    static bool installMac (const juce::String& productId, const juce::File& image, const juce::String& expectedVersion,
                            juce::String& message, juce::File& installedBundle,
                            hubSecurity::PathPromotionTransaction& transaction,
                            const Locations& locations = Locations::standard());

    /** What the construction-time recovery reported, one note per event. */
    const juce::StringArray& getRecoveryNotes() const noexcept { return recoveryNotes; }

    /** Which way the construction-time recovery took each interrupted install or removal, one line each. */
    const juce::StringArray& getRecoveredChanges() const noexcept { return recoveredChanges; }

private:
    /** Replaces "installed.json" with the record (the caller holds the record lock). */
    static bool writeInstallRecord (const juce::var& record, juce::String& error);

    juce::StringArray recoveryNotes;
    juce::StringArray recoveredChanges;
    const Locations locations;
    VaultLocation vault;

    std::map<juce::String, std::shared_ptr<std::atomic<bool>>> startedApplications; // set while each runs
    OwnerScopedPoster poster;                                                       // results of install workers

    JUCE_DECLARE_NON_COPYABLE (InstallService)
};
