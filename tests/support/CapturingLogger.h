#pragma once

#include <juce_core/juce_core.h>

namespace orvenTest
{
/** Installs itself as JUCE's current logger for its lifetime and records every line, from any thread. The logger
    that was installed before is put back on destruction. Keep it alive until every thread that may still log has
    finished. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger();
    ~CapturingLogger() override;

    /** Every line logged so far, in order. */
    juce::StringArray lines() const;

    /** The number of lines that contain the text. */
    int count (const juce::String& text) const;

    /** True when some line contains the text. */
    bool contains (const juce::String& text) const { return count (text) > 0; }

    void clear();

protected:
    void logMessage (const juce::String& message) override;

private:
    juce::Logger* previous = nullptr;
    mutable juce::CriticalSection lock;
    juce::StringArray captured;
};
} // namespace orvenTest
