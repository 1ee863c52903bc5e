#pragma once

#include "app/HubSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

/** The steps of moving the Vault to another folder, free of threads and windows (VaultMoveService runs them).

    A move is planned and checked first (checkDestination): nothing is touched unless every rule holds. Then:
      1. the journal (HubPaths::getVaultMoveJournalFile) is written durably, naming both places and the products;
      2. each product's installer and "vault.json" go into a hidden staging folder at the new place (hard links when
         both places share a file system, copies otherwise), are checked against the record (size and SHA-256), and
         the staging folder is renamed to the product's id;
      3. the setting is switched (HubSettings::setVaultDirectory, durable): this is the moment the move counts;
      4. the old product folders and the journal are removed.
    Until step 3 the old Vault is untouched and in use; from step 3 the new one is complete. A start that finds the
    journal finishes the move when the setting names the new place and undoes it otherwise (recoverInterruptedMove),
    and leaves it as it is while either place is missing (a drive unplugged).

    The destination must be a folder of the user's own that no one else can write to. Everything put there is made
    through a descriptor of it opened without following links: each staging folder is made new (nothing that already
    has its name is used) and renamed into place without replacing anything.
*/
class VaultMove
{
public:
    /** One product folder to move, as its record describes it. */
    struct Item
    {
        juce::String id, fileName, sha256;
        juce::int64 sizeBytes = 0;
    };

    struct Plan
    {
        juce::File from, to;
        /** The destination did not exist before the move: undoing it removes the folder again when empty. */
        bool createdDestination = false;
        /** Both places on one file system: hard links instead of copies, no room needed. */
        bool sameFileSystem = false;
        std::vector<Item> items;

        /** Bytes to copy: every installer and record. */
        juce::int64 totalBytes() const;
    };

    enum class Outcome
    {
        done,
        cancelled,
        failed
    };

    /** Bytes done of all (thread of the caller of copyAll). */
    using Progress = std::function<void (juce::int64 bytesDone, juce::int64 bytesTotal)>;

    /** The largest journal read: a few hundred bytes per product. */
    static constexpr juce::int64 maxJournalBytes = 16 * 1024 * 1024;

    /** Room kept free on the destination beyond the installers. */
    static constexpr juce::int64 spaceMargin = 64 * 1024 * 1024;

    /** Checks the chosen folder as the Vault's new place and fills in the plan. Returns the refusal in one sentence,
        or the empty string when the move may go ahead. A missing folder is created here (and removed again on a
        refusal); nothing else changes. */
    static juce::String checkDestination (const juce::File& from, const juce::File& to, Plan& plan);

    /** Writes the journal durably. Nothing may be put at the destination before it is on disk. */
    static bool writeJournal (const Plan& plan);

    /** Puts every product at the destination and verifies it (steps 2). Stops at cancel or the first failure with
        `message` saying why; the caller then undoes the move. */
    static Outcome copyAll (const Plan& plan, const std::atomic<bool>& cancel, const Progress& progress,
                            juce::String& message);

    /** Switches the setting to the new place (the default place becomes the absent key). */
    static bool commit (HubSettings& settings, const Plan& plan);

    /** After the commit: removes the old product folders, the old folder when it was a chosen one left empty, and the
        journal. */
    static void finish (const Plan& plan);

    /** Before the commit: removes whatever the move put at the destination and the journal. The old Vault is as it
        was. */
    static void undo (const Plan& plan);

    /** Finishes or undoes a move that a previous run left unfinished, according to the setting; while either of its
        places is missing, changes nothing and keeps the journal. Returns the one note for the user, or the empty
        string when there was no journal. Run before the Vault service is made. */
    static juce::String recoverInterruptedMove (HubSettings& settings);

    /** The staging folder of a product at the destination: hidden, and never a valid product id. */
    static juce::File stagingFolder (const Plan& plan, const juce::String& id);

#if ORVEN_TEST_HOOKS
    enum class Step
    {
        probeWritable, ///< the test file written into the destination while it is checked
        writeJournal,
        createStaging,
        placeFile,     ///< one installer or record hard-linked or copied into staging
        verifyProduct, ///< the staged installer's size and digest checked
        renameStaging,
        commit,
        removeOldFolder, ///< one old product folder removed after the commit
        removeJournal
    };

    /** Called before each step on the thread running it; returning false fails the step without touching the disk. */
    using StepHook = std::function<bool (Step step, const juce::File& path)>;

    /** Installs the hook for every move in the process while the object lives. */
    using ScopedStepHook = platformHooks::ScopedTestHook<bool (Step step, const juce::File& path), VaultMove>;
#endif
};
