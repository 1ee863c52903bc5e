#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace orvenTest
{
/** A file tree as relative path -> content. A file on its own is the single entry ""; directories appear as
    "name/" with empty content; links as "-> " + where they point. */
using Tree = std::map<std::string, std::string>;

Tree readTree (const juce::File& path);

/** Writes a tree under the path (files, directories; no links). */
void writeTree (const juce::File& path, const Tree& tree);

/** What a folder holds, by role: each direct child's name with random ids shown as "<id>" (and the hex of a
    temporary journal as "<hex>"), mapped to the tag of the known tree its content equals. A promotion journal maps to
    "journal " + its state, or "invalid journal"; anything else to "unknown". Comparing two of these shows at a glance
    which artefact is where. */
using FolderPicture = std::map<std::string, std::string>;

FolderPicture describeFolder (const juce::File& folder, const std::map<std::string, Tree>& knownTrees);
} // namespace orvenTest

namespace juce
{
/** Lets gtest show notes and messages as text when an expectation fails. */
inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "{";
    for (const auto& line : lines)
        *out << "\n  \"" << line << "\"";
    *out << (lines.isEmpty() ? "}" : "\n}");
}
} // namespace juce
