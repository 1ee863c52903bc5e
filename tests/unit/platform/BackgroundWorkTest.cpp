/*
 * Tests two parts of background work: backgroundWork, which launches named jobs and counts them
 * until they return unless told to leave them running, and OwnerScopedPoster, whose copyable
 * handles let a worker post calls to the message thread. Posted calls run only while the poster
 * that made the handle still exists, except those posted with postAnyway, which always run and are
 * told whether the owner was alive. The tests pump the message loop themselves, so posted calls
 * run only inside pumpUntil or pumpFor.
 */
#include "platform/BackgroundWork.h"
#include "platform/OwnerScopedPoster.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

using orvenTest::pumpFor;
using orvenTest::pumpUntil;

namespace
{
TEST (BackgroundWork, JobsAreCountedUntilTheyReturnAndLeftRunningJobsAreNot)
{
    // Starts from no counted jobs left by earlier tests, so the count of 1 below is this test's
    // job alone.
    ASSERT_TRUE (backgroundWork::waitForAllJobs (5000));

    juce::WaitableEvent release;
    std::atomic<bool> ran{false};
    ASSERT_TRUE (backgroundWork::launch ("Test job",
                                         [&]
                                         {
                                             // Blocks the job until the test releases it, so it is
                                             // still running when counted; the 10 s timeout ends
                                             // it if the test fails first.
                                             release.wait (10000);
                                             ran = true;
                                         }));
    EXPECT_EQ (backgroundWork::runningJobCount(), 1);
    // A short wait fails while the counted job is still blocked.
    EXPECT_FALSE (backgroundWork::waitForAllJobs (50));

    juce::WaitableEvent releaseUncounted;
    std::atomic<bool> uncountedDone{false};
    ASSERT_TRUE (backgroundWork::launch (
        "Uncounted",
        [&]
        {
            releaseUncounted.wait (10000);
            uncountedDone = true;
        },
        backgroundWork::AtShutdown::leaveRunning));
    // A job launched with leaveRunning is not counted, so the count stays at 1 although two jobs
    // are blocked.
    EXPECT_EQ (backgroundWork::runningJobCount(), 1);

    release.signal();
    // Returns once the counted job returns, while the uncounted one is still waiting.
    EXPECT_TRUE (backgroundWork::waitForAllJobs (5000));
    EXPECT_TRUE (ran);
    EXPECT_EQ (backgroundWork::runningJobCount(), 0);

    releaseUncounted.signal();
    // Waits for the uncounted job because its lambda refers to this test's locals, which must
    // outlive it.
    EXPECT_TRUE (pumpUntil ([&] { return uncountedDone.load(); }));
}

TEST (OwnerScopedPoster, CallsRunInOrderOnTheMessageThreadWhileTheOwnerLives)
{
    OwnerScopedPoster poster;
    std::vector<int> order;
    std::atomic<bool> posted{false};

    backgroundWork::launch ("Poster test",
                            [handle = poster.handle(), &order, &posted]
                            {
                                for (int i = 0; i < 5; ++i)
                                    handle.post (
                                        [i, &order]
                                        {
                                            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                                            order.push_back (i);
                                        });
                                posted = true;
                            });

    // The posted calls run only while this loop pumps messages.
    EXPECT_TRUE (pumpUntil ([&] { return posted && order.size() == 5; }));
    // Calls posted from one thread run in the order they were posted.
    EXPECT_EQ (order, (std::vector<int>{0, 1, 2, 3, 4}));
    // Lets the job finish before the poster and the vector it refers to go away.
    EXPECT_TRUE (backgroundWork::waitForAllJobs (5000));
}

TEST (OwnerScopedPoster, DestroyingTheOwnerCancelsPendingCallsButNotThoseThatMustRunAnyway)
{
    bool guardedRan = false;
    std::optional<bool> anywayToldAlive;
    // Declared outside the block so that the handle outlives its poster.
    OwnerScopedPoster::Handle handle;

    {
        OwnerScopedPoster poster;
        handle = poster.handle();
        // No messages are pumped before the poster is destroyed, so this call is still pending
        // then.
        handle.post ([&guardedRan] { guardedRan = true; }); // pending when the owner goes
        handle.postAnyway ([&anywayToldAlive] (bool alive) { anywayToldAlive = alive; });
    }

    // A worker that outlives its owner may still post through its handle.
    handle.post ([&guardedRan] { guardedRan = true; });

    EXPECT_TRUE (pumpUntil ([&] { return anywayToldAlive.has_value(); }));
    // Pumps a little longer so that a guarded call, had it been kept, would have had its chance to
    // run.
    pumpFor (50);
    EXPECT_FALSE (guardedRan);
    // The must-run call ran and was told the owner was gone.
    EXPECT_EQ (anywayToldAlive, std::optional<bool> (false));

    // A default handle belongs to no owner and posts nothing.
    EXPECT_FALSE (OwnerScopedPoster::Handle().post ([] {}));
}
} // namespace
