/*
 * Shared fixture for the promotion tests. VaultFolderTest creates a product folder under a
 * temporary home with a staged download, an optional installer and an optional record, and it
 * offers pictures of the expected old and new states plus a call into recovery. StepScript
 * installs a scoped step hook for its lifetime, fails chosen steps before they run and logs
 * completed ones, so a test can place failures anywhere in a promotion.
 */
#pragma once

#include "platform/DurableFile.h"
#include "security/PathPromotionTransaction.h"

#include "support/FolderPicture.h"
#include "support/TempHome.h"

namespace promotionTest
{
using hubSecurity::PathPromotionTransaction;
using Step = PathPromotionTransaction::Step;
using orvenTest::FolderPicture;
using orvenTest::Tree;

// Builds a string from a literal using its full length minus the terminating NUL, so embedded NUL
// bytes are kept where a char pointer constructor would stop at the first one.
template <size_t size>
std::string bytes (const char (&text)[size])
{
    return std::string (text, size - 1);
}

// Binary payloads (CR, LF, NUL) so that any re-encoding on the way shows.
inline const std::string oldPayload = bytes ("old installer\r\n\0\x01\xff");
inline const std::string newPayload = bytes ("new installer\n\0\x02\xfe tail");
// The records use CR LF as well, so any change of line endings while a record is copied or
// restored shows up as a mismatch.
inline const std::string oldRecord = "{\r\n  \"version\": \"1.0.0\"\r\n}";
inline const std::string newRecord = "{\r\n  \"version\": \"2.0.0\"\r\n}";

/** A Vault product folder: the installer, its ".part" download and "vault.json". */
class VaultFolderTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The product folder sits two levels below the temporary root, so the tests can place
        // files and links beside it, under tempRoot, that lie outside the folder.
        folder = tempRoot().getChildFile ("Vault").getChildFile ("orven-daw");
        ASSERT_TRUE (folder.createDirectory());
        target = folder.getChildFile ("Installer.dmg");
        staged = folder.getChildFile ("Installer.dmg.part");
        record = folder.getChildFile ("vault.json");
    }

    /** The folder before a promotion: the download is always there, the rest as asked. */
    void prepare (bool withTarget, bool withRecord)
    {
        orvenTest::writeTree (staged, {{"", newPayload}});
        if (withTarget)
            orvenTest::writeTree (target, {{"", oldPayload}});
        if (withRecord)
            orvenTest::writeTree (record, {{"", oldRecord}});
    }

    FolderPicture picture() const
    {
        // Each known byte content is mapped to a short label, so expected pictures read as "old
        // payload" rather than as raw bytes.
        return orvenTest::describeFolder (folder, {{"old payload", {{"", oldPayload}}},
                                                   {"new payload", {{"", newPayload}}},
                                                   {"old record", {{"", oldRecord}}},
                                                   {"new record", {{"", newRecord}}}});
    }

    static FolderPicture oldState (bool withTarget, bool withRecord)
    {
        FolderPicture p;
        if (withTarget)
            p["Installer.dmg"] = "old payload";
        if (withRecord)
            p["vault.json"] = "old record";
        return p;
    }

    static FolderPicture newState() { return {{"Installer.dmg", "new payload"}, {"vault.json", "new record"}}; }

    /** The caller's own step after activation. */
    bool writeNewRecord() const { return durableFile::writeTextAtomically (record, juce::String (newRecord)); }

    bool recover (juce::StringArray& notes) const
    {
        return PathPromotionTransaction::recoverDirectory (folder, record, notes, true);
    }

    juce::File folder, target, staged, record;
};

/** Fails every occurrence of the listed steps (optionally only journal writes of one state) and records every
    step that was done, in order. */
class StepScript
{
public:
    struct Failure
    {
        Step step;
        juce::String journalState = {};
    };

    // Member order matters: the hook is declared last, so it is installed only after failures is
    // set and removed first when the script is destroyed.
    explicit StepScript (std::vector<Failure> failuresToInject = {})
        : failures (std::move (failuresToInject))
        , hook ([this] (const PathPromotionTransaction::StepEvent& event) { return onStep (event); })
    {
    }

    std::vector<PathPromotionTransaction::StepEvent> done;
    std::function<void (const PathPromotionTransaction::StepEvent&)> onDone;

private:
    // Completed steps are always allowed and logged. Only a step that is about to run can be
    // refused, by returning false.
    bool onStep (const PathPromotionTransaction::StepEvent& event)
    {
        if (event.done)
        {
            done.push_back (event);
            if (onDone)
                onDone (event);
            return true;
        }

        for (const auto& f : failures)
            if (f.step == event.step && (f.journalState.isEmpty() || f.journalState == event.journalState))
                return false;
        return true;
    }

    std::vector<Failure> failures;
    PathPromotionTransaction::ScopedStepHook hook;
};
} // namespace promotionTest
