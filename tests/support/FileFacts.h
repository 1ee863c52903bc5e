#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace orvenTest
{
/** What is at a path, read with lstat: a link is reported as a link, never followed. */
struct PathEntry
{
    bool exists = false;
    bool fifo = false, directory = false, file = false, link = false;
    mode_t permissions = 0; // permission and set-id bits
    uid_t owner = 0;
};

PathEntry entryAt (const juce::File& path);

/** Sets the process umask for the life of the object. */
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask)
        : previous (::umask (mask))
    {
    }
    ~ScopedUmask() { ::umask (previous); }

private:
    mode_t previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedUmask)
};

/** The FIFOs a juce::NamedPipe of this name uses ("_in" and "_out" beside its base path). */
juce::File fifoIn (const juce::String& pipeName);
juce::File fifoOut (const juce::String& pipeName);

/** The property names of a JSON object in their stored order (empty for anything else). */
juce::StringArray keysOf (const juce::var& object);
} // namespace orvenTest
