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
/** Parses JSON text such as the hub writes. JUCE's writer escapes a character beyond the Basic Multilingual Plane as
    a UTF-16 surrogate pair ("\ud83c\udfb5"), but its parser reads each escape on its own and would turn that one
    character into two invalid ones; here the pairs are joined again, in strings and property names alike, so that
    what was written is what is read. */
juce::Result parse (const juce::String& text, juce::var& result);

/** The text the hub writes for a value. */
juce::String toFileText (const juce::var& value);

/** Writes the value to the target through a temporary file. False when the write or the replace failed; the old
    target is then left untouched. */
bool writeFileAtomically (const juce::File& target, const juce::var& value);

/** Writes the text (line ends converted to CR LF) to the target through a temporary file. */
bool writeTextAtomically (const juce::File& target, const juce::String& text);
} // namespace hubJson
