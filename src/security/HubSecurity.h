#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

/** Checks for every identifier, name, digest and URL that reaches the hub from data it did not write itself, and the
    path primitives that keep the hub's file operations inside the folders they belong to.

    Validators are pure: they take text and answer yes or no. Callers turn a "no" into their own message.
*/
namespace hubSecurity
{
//==============================================================================
// Identity validators (pure, never touch the disk).

/** Product and content-pack ids: 1-64 ASCII letters, digits, '-', '.', '_'; letter or digit at both ends; no "..";
    not a Windows device name. */
bool isValidProductId (const juce::String& id);

/** One file or folder name: 1-255 characters, not "." or "..", no trailing '.' or space, no '/', '\' or ':', no
    control characters, not a Windows device name. Not trimmed. */
bool isValidLeafFileName (const juce::String& name);

/** True when the part before the first '.' is con, prn, aux, nul, com1-9 or lpt1-9, ignoring case. */
bool isWindowsReservedLeaf (const juce::String& name);

/** Exactly 64 hexadecimal digits once trimmed, in either letter case. */
bool isValidSha256Hex (const juce::String& text);

/** A well-formed https URL (scheme compared ignoring case) with a non-empty host, once trimmed. */
bool isProductionHttpsUrl (const juce::String& url);

//==============================================================================
// Canonical path containment. Every function touches the file system but keeps no state.

/** The weakly-canonical form of a file: existing leading components resolved through links, the missing tail
    appended and normalised. Returns false when it could not be computed or is empty. */
bool canonicalPath (const juce::File& file, std::filesystem::path& result);

/** True when the candidate lies inside the root once both are canonical: as a direct child when requireDirectChild
    is true, at any depth (never the root itself) otherwise. Compared component by component, case-sensitively. */
bool canonicalContains (const juce::File& root, const juce::File& candidate, bool requireDirectChild);

/** True when no existing path from the file (or from its parent, when the file does not exist) up to the
    file-system root is a symbolic link. */
bool hasTrustedExistingAncestry (const juce::File& file);

/** The root is an existing directory with trusted ancestry, the candidate lies inside it, and the candidate's own
    ancestry is trusted. */
bool isSecureContainedPath (const juce::File& root, const juce::File& candidate, bool requireDirectChild);

/** Removes a file, a link or a directory tree without following links. True when the path is gone afterwards. */
bool removePathChecked (const juce::File& path);

/** Lexical check: the child's parent directory equals the parent (juce::File equality). */
bool isDirectChildPath (const juce::File& parent, const juce::File& child);

/** True when an existing child of the directory is spelled like the name except for letter case. Names that are not
    valid product ids never collide. */
bool hasCaseFoldedSiblingCollision (const juce::File& directory, const juce::String& name);
} // namespace hubSecurity

/** Checks for paths inside content archives (sound packs). */
namespace hubContent
{
/** A relative archive path, file or directory, whose segments are all safe. Trimmed before checking. */
bool isSafeArchiveEntry (const juce::String& path);

/** A safe archive path that names a file (no trailing '/'). */
bool isSafeContentFilePath (const juce::String& path);

/** Every entry is safe and no two entries name the same path ignoring letter case and a trailing '/'. */
bool archiveEntrySetIsUnique (const juce::StringArray& entries);
} // namespace hubContent
