/*
 * Runs JUCE's message loop from the test's thread in 5 ms slices until a condition holds or a
 * deadline passes.
 */
#include "support/MessagePump.h"

namespace orvenTest
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!condition())
    {
        // The condition is checked once more at the deadline, so one met during the last slice
        // still counts.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace orvenTest
