#pragma once

#include <juce_core/juce_core.h>

/** The one way the hub writes its JSON files: multi-line JSON (at most 15 decimal places), UTF-8 without a byte-order
    mark, CR LF line ends, written to a temporary file beside the target and moved over it in one step.

    Which write to use when (all write UTF-8 without a byte-order mark, with CR LF line ends):
    - hubJson::writeTextAtomically / writeFileAtomically: a file that must never be seen half-written, but whose loss
      to a power cut is harmless (settings, the manifest cache). Survives a crash of the process.
    - durableFile::writeTextAtomically: the same, and flushed to stable storage with its folder before it counts as
      written: records that must agree with a payload on disk (vault.json, installed.json, creator drafts).
    - durableFile::writeNewTextFile: a file that must not exist yet and is flushed (promotion journals).
    - ownerOnlyFile::writeTextAtomically: a file holding a secret, mode 0600 from its creation in an owner-only folder
      (the broker's descriptor).
*/
namespace hubJson
{
/** How deep arrays and objects may nest in a document the hub reads. Every document the hub writes stays far
    below it. */
constexpr int maxNesting = 64;

/** True when the JSON text nests arrays and objects at most maxDepth deep, found by one pass without recursion.
    The framework's parser recurses once per level, so a few hundred kilobytes of '[' would otherwise exhaust the
    stack of the thread parsing it. Strings are skipped the way the parser reads them. */
bool isNestingWithin (const juce::String& text, int maxDepth = maxNesting);

/** juce::JSON::parse for text the hub did not just write itself (files on disk, network answers, frames): a
    document nested deeper than maxNesting, or text that is not valid UTF-8, is refused as unparsable without being
    handed to the parser.

    A character beyond the Basic Multilingual Plane, which JSON text (JUCE's writer among others) carries as a UTF-16
    surrogate pair ("\ud83c\udfb5"), comes back as that one character: the framework's parser reads each escape on
    its own and would make it two invalid ones, so the pairs are joined again, in strings and property names alike.
    What the hub wrote is then what it reads, and lengths count the same on both sides. */
juce::Result parse (const juce::String& text, juce::var& result);

/** The same, returning a void var for a refused or invalid document. */
juce::var parse (const juce::String& text);

/** A value of a parsed document as text, by the framework's lenient conversion for strings, numbers and booleans. An
    object or an array reads as empty text: the framework would turn it into "Object 0x" and the object's address,
    text that differs on every read and shows where the process keeps its memory. */
juce::String textOf (const juce::var& value);

/** The text the hub writes for a value. */
juce::String toFileText (const juce::var& value);

/** Writes the value to the target through a temporary file. False when the write or the replace failed; the old
    target is then left untouched. */
bool writeFileAtomically (const juce::File& target, const juce::var& value);

/** Writes the text (line ends converted to CR LF) to the target through a temporary file. */
bool writeTextAtomically (const juce::File& target, const juce::String& text);
} // namespace hubJson
