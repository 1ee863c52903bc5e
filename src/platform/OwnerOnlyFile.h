#pragma once

#include <juce_core/juce_core.h>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

/** Files that hold secrets for this user alone (the broker's descriptor with its token): written into a folder of
    mode 0700 that this user owns, created with mode 0600 from the first moment (never created open and narrowed
    afterwards), and swapped into place in one step. POSIX only. */
namespace ownerOnlyFile
{
/** Makes the folder if it is missing (mode 0700, its parent must exist), then checks that it is a real folder (not a
    link) owned by this user and sets its mode to 0700. False when any step fails. */
bool prepareDirectory (const juce::File& directory);

/** Writes the text (UTF-8, no byte-order mark, every line end CR LF) to a new temporary file beside the target,
    created with mode 0600 and without following links, then renames it over the target. False when a step failed;
    the temporary file is then removed and the old target is untouched. */
bool writeTextAtomically (const juce::File& target, const juce::String& text);

/** Makes the file if it is missing (empty, created with mode 0600 and without following a link, in a folder owned by
    this user), or checks that the one there is a regular file of this user and narrows it to 0600. Meant for a file
    that others open only to take a lock on it, so an existing one is never replaced: they may be holding it open.
    False when any step fails. */
bool ensureFile (const juce::File& file);

#if ORVEN_TEST_HOOKS
/** Called on the writing thread right after the temporary file (or a file ensureFile makes) has been created, before
    anything is written to it: the earliest moment another user could try to open it. Installed for the whole
    process while the object lives. */
using ScopedCreationHook = platformHooks::ScopedTestHook<void (const juce::File& file), struct CreationHookTag>;
#endif
} // namespace ownerOnlyFile
