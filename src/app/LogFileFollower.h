#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** Follows a log file that only grows at its end, as hub.log does, for a live view of it: each poll reads just the
    bytes appended since the last one, so a view never reloads the whole file.

    A view shows at most the newest `keepBytes` of the file: that is what the first poll reads, and what a start over
    reads. It starts over when the file shrank (trimmed or truncated), was replaced by another file under the same
    name, or grew by more than `keepBytes` at once. A missing file changes nothing: what is shown stays until a file
    is there again. Text is cut at whole lines when older lines are left out, and never inside a UTF-8 character.
*/
class LogFileFollower
{
public:
    LogFileFollower (juce::File fileToFollow, int keepBytes);

    struct Update
    {
        bool startOver = false;         // true: show `text` in place of everything; false: append `text`
        bool olderLinesLeftOut = false; // with startOver: the text begins after the start of the file
        juce::String text;              // empty and startOver false: nothing changed
    };

    /** What changed since the last poll. */
    Update poll();

    /** Reads the newest part again, as a start over, whatever changed (for a view that has grown too long). */
    Update startOver();

    const juce::File& getFile() const noexcept { return file; }
    int getKeepBytes() const noexcept { return keepBytes; }

private:
    Update read (int fd, juce::int64 fileSize, bool fromTheEnd);

    const juce::File file;
    const int keepBytes;

    bool following = false;
    dev_t device = 0;
    ino_t inode = 0;
    juce::int64 offset = 0; // bytes of the file consumed so far
    juce::MemoryBlock tail; // the start of a UTF-8 character whose last bytes have not arrived yet

    JUCE_DECLARE_NON_COPYABLE (LogFileFollower)
};
