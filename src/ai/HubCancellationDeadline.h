#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A one-shot timer on its own thread ("ORVEN Hub request deadline") that calls a function when a request has taken
    too long. finish() (and the destructor) stop it and wait for its thread, so a deadline never outlives its owner
    and its callback never runs after finish() has returned. */
class HubCancellationDeadline final : private juce::Thread
{
public:
    /** Milliseconds below 2 become 1. The thread is not started. */
    HubCancellationDeadline (int milliseconds, std::function<void()> callback);
    ~HubCancellationDeadline() override;

    void start();

    /** Stops the deadline if it has not fired and waits for its thread to end (including a callback in progress). */
    void finish();

    /** True once the deadline has passed; set just before the callback runs. */
    bool hasFired() const noexcept { return fired.load(); }

private:
    void run() override;

    const int timeoutMs;
    const std::function<void()> onDeadline;
    juce::WaitableEvent wakeEvent{false};
    std::atomic<bool> fired{false};

    JUCE_DECLARE_NON_COPYABLE (HubCancellationDeadline)
};
