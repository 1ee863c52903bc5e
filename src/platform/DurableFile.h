#pragma once

#include <juce_core/juce_core.h>

/** File writes, moves and copies that survive a power cut, not only a crash of the process.

    A file's bytes are flushed to stable storage before the file is renamed into place, and a folder is flushed after
    an entry in it was created, renamed or removed, so that what a later start-up finds on disk is what the program
    last confirmed. POSIX only (fsync; F_FULLFSYNC on macOS, where plain fsync stops at the drive's cache).
*/
namespace durableFile
{
/** Writes every byte to an open descriptor, going on after short writes and interruptions. */
bool writeAll (int fd, const char* data, size_t size);

/** Flushes a file's contents to stable storage. False when the file cannot be opened or the flush fails. */
bool syncFile (const juce::File& file);

/** Flushes a folder's entries (creations, renames, removals in it) to stable storage. */
bool syncDirectory (const juce::File& directory);

/** Flushes a whole folder tree (every file's contents and every folder's entries) to stable storage. On Linux one
    syncfs() of the file system holding the folder, which also takes any other pending writes there along; elsewhere
    each file and folder is flushed on its own. */
bool syncTree (const juce::File& folder);

/** Creates the file, which must not exist yet (a link in its place is refused), writes the text as UTF-8 without a
    byte-order mark with every line end as CR LF, and flushes it. A failed write removes what it created. */
bool writeNewTextFile (const juce::File& file, const juce::String& text);

/** Renames the source over the target in one step (an existing target file is replaced atomically) and flushes the
    target's folder. False when the rename or the flush fails; after a failed flush the rename may have happened. */
bool replaceFile (const juce::File& source, const juce::File& target);

/** The durable form of hubJson::writeTextAtomically: the text goes into a temporary file beside the target (named
    as juce::TemporaryFile names it), is flushed, replaces the target and the folder is flushed. On failure the
    temporary file is removed and the old target, if the rename did not happen, is untouched. */
bool writeTextAtomically (const juce::File& target, const juce::String& text);

/** juce::File::moveFileTo, then a flush of the folder at each end. The result is the move's: a failed flush is left
    to the next durable write in the same folder, which flushes the folder again and fails loudly. */
bool moveFile (const juce::File& source, const juce::File& destination);

/** Copies a file and flushes the copy and its folder. On failure nothing is left at the destination. */
bool copyFile (const juce::File& source, const juce::File& destination);
} // namespace durableFile
