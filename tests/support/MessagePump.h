#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace orvenTest
{
/** Runs the message loop until the condition holds or the time is up. True when the condition held. Call from the
    message thread (the test's own thread). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Runs the message loop for the given time, delivering whatever is posted meanwhile. */
void pumpFor (int milliseconds);
} // namespace orvenTest
