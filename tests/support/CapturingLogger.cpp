/*
 * Puts itself in as JUCE's current logger when built and the earlier one back when destroyed,
 * keeping each logged line in a list that one critical section guards for the logging thread and
 * every reader.
 */
#include "support/CapturingLogger.h"

namespace orvenTest
{
CapturingLogger::CapturingLogger()
    : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

CapturingLogger::~CapturingLogger()
{
    juce::Logger::setCurrentLogger (previous);
}

juce::StringArray CapturingLogger::lines() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy, so a test can look at it while other threads go on logging.
    return captured;
}

int CapturingLogger::count (const juce::String& text) const
{
    const juce::ScopedLock sl (lock);
    // Each line counts once, however often it holds the text.
    int n = 0;
    for (const auto& line : captured)
        if (line.contains (text))
            ++n;
    return n;
}

void CapturingLogger::clear()
{
    const juce::ScopedLock sl (lock);
    captured.clear();
}

void CapturingLogger::logMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    captured.add (message);
}
} // namespace orvenTest
