/*
 * Checks HubCancellationDeadline. After start() it runs its callback on a thread named for it once
 * the given milliseconds pass; finish() stops a pending deadline, and hasFired() reports whether
 * it went off. The tests run in real time, polling with waitFor. They cover a normal firing, an
 * early finish, times of 1 ms and below, destruction while the callback runs, finishing without a
 * start, and a null callback. Timing bounds are loose: 10 ms under the requested time, and up to a
 * second for calls that must return promptly.
 */
#include "ai/HubCancellationDeadline.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Polls every 2 ms until the condition holds or timeoutMs passes, then returns one last
// evaluation. A condition that turns true right at the end still counts.
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = now() + timeoutMs;
    while (!condition() && now() < end)
        juce::Thread::sleep (2);
    return condition();
}

TEST (CancellationDeadline, FiresOnceOnItsOwnThreadAfterItsTime)
{
    std::atomic<int> calls{0};
    juce::String threadName;
    double firedAt = 0;

    const auto started = now();
    HubCancellationDeadline deadline (150,
                                      [&]
                                      {
                                          threadName = juce::Thread::getCurrentThread()->getThreadName();
                                          firedAt = now();
                                          ++calls;
                                      });
    deadline.start();

    // Waits for the first call, then calls finish() before checking that there was only one.
    ASSERT_TRUE (waitFor ([&] { return calls.load() > 0; }, 5000));
    deadline.finish();

    EXPECT_TRUE (deadline.hasFired());
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (threadName, "ORVEN Hub request deadline");
    // Allows 10 ms of slack under the requested 150 ms.
    EXPECT_GE (firedAt - started, 140.0);
}

TEST (CancellationDeadline, FinishBeforeTheTimeStopsItAtOnce)
{
    std::atomic<int> calls{0};
    HubCancellationDeadline deadline (10000, [&] { ++calls; });
    deadline.start();
    juce::Thread::sleep (20);

    const auto started = now();
    deadline.finish();

    // finish() must return within a second although about 10 s remain, so it does not sleep out
    // the remaining time.
    EXPECT_LT (now() - started, 1000.0);
    EXPECT_FALSE (deadline.hasFired());
    EXPECT_EQ (calls.load(), 0);
}

TEST (CancellationDeadline, TimesBelowTwoBecomeOneMillisecond)
{
    // Zero, negative times and the smallest int must each fire within a second, like 1 ms.
    for (int ms : {1, 0, -5, std::numeric_limits<int>::min()})
    {
        std::atomic<bool> fired{false};
        HubCancellationDeadline deadline (ms, [&] { fired = true; });
        deadline.start();
        EXPECT_TRUE (waitFor ([&] { return fired.load(); }, 1000)) << ms;
        deadline.finish();
        EXPECT_TRUE (deadline.hasFired()) << ms;
    }
}

TEST (CancellationDeadline, NeverOutlivesItsOwner)
{
    // Destroyed while its callback runs: the destructor waits for the callback to end.
    std::atomic<bool> callbackStarted{false};
    std::atomic<bool> callbackEnded{false};
    {
        HubCancellationDeadline deadline (1,
                                          [&]
                                          {
                                              callbackStarted = true;
                                              juce::Thread::sleep (200);
                                              callbackEnded = true;
                                          });
        deadline.start();
        // The scope ends while the callback is in its 200 ms sleep. callbackEnded being true
        // afterwards shows the destructor waited for it.
        ASSERT_TRUE (waitFor ([&] { return callbackStarted.load(); }, 2000));
    }
    EXPECT_TRUE (callbackEnded.load());

    // Never started: finishing and destroying return at once, and nothing fires.
    std::atomic<bool> fired{false};
    {
        HubCancellationDeadline deadline (1, [&] { fired = true; });
        deadline.finish();
        EXPECT_FALSE (deadline.hasFired());
    }
    EXPECT_FALSE (fired.load());

    // Without a callback it still counts as fired.
    HubCancellationDeadline silent (1, nullptr);
    // Even with a null callback, hasFired turns true once the time passes.
    silent.start();
    EXPECT_TRUE (waitFor ([&] { return silent.hasFired(); }, 1000));
}
} // namespace
