// The single-instance guard within one process: flock locks belong to the open file, so a second guard here meets the
// first one's lock exactly as a second launch would. A file system without locks is shown with the real application
// (tests/e2e, under orven-test-without-locks).

#include "platform/SingleInstanceGuard.h"

#include "support/FileFacts.h"
#include "support/TempHome.h"

#include <atomic>
#include <sys/stat.h>

namespace
{
using SingleInstanceGuardTest = orvenTest::TempHomeTest;

TEST_F (SingleInstanceGuardTest, OnlyALockHeldByAnotherCopySendsALaunchAway)
{
    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File& root)> folder;
    };
    const Case cases[] = {
        {"folder in place", [] (const juce::File& root) { return root.getChildFile ("a/Runtime"); }},
        // Without it, every launch failed to open the lock and ran.
        {"folder missing, and its parent too",
         [] (const juce::File& root) { return root.getChildFile ("b/data/Runtime"); }},
    };
    const auto existing = tempRoot().getChildFile ("a/Runtime");
    ASSERT_TRUE (existing.createDirectory());
    ASSERT_EQ (::chmod (existing.getFullPathName().toRawUTF8(), 0700), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = c.folder (tempRoot());

        std::atomic<int> knocks{0};
        SingleInstanceGuard first (folder);
        first.onActivationRequest = [&knocks] { ++knocks; };
        ASSERT_TRUE (first.acquire());
        EXPECT_EQ (first.getProblem(), "");
        EXPECT_TRUE (orvenTest::entryAt (folder).directory);
        EXPECT_EQ (orvenTest::entryAt (folder).permissions, 0700u);

        SingleInstanceGuard second (folder);
        EXPECT_FALSE (second.acquire());
        for (int i = 0; i < 200 && knocks.load() == 0; ++i)
            juce::Thread::sleep (10);
        EXPECT_EQ (knocks.load(), 1) << "the running copy is asked to come forward";
    }
}

TEST_F (SingleInstanceGuardTest, ALockThatCannotBeTakenAtAllRunsTheHubAndSaysWhy)
{
    // Something at the lock's name that cannot be opened as a file: no lock, but no other copy either.
    const auto folder = tempRoot().getChildFile ("Runtime");
    ASSERT_TRUE (folder.getChildFile ("hub-instance.lock").createDirectory());

    SingleInstanceGuard guard (folder);
    EXPECT_TRUE (guard.acquire());
    EXPECT_TRUE (guard.getProblem().contains ("hub-instance.lock could not be opened")) << guard.getProblem();
}
} // namespace
