#pragma once

#include <juce_core/juce_core.h>

/** The one way the hub writes its JSON files: multi-line JSON (at most 15 decimal places), UTF-8 without a byte-order
    mark, CR LF line ends, written to a temporary file beside the target and moved over it in one step. */
namespace hubJson
{
/** The text the hub writes for a value. */
juce::String toFileText (const juce::var& value);

/** Writes the value to the target through a temporary file. False when the write or the replace failed; the old
    target is then left untouched. */
bool writeFileAtomically (const juce::File& target, const juce::var& value);

/** Writes the text (line ends converted to CR LF) to the target through a temporary file. */
bool writeTextAtomically (const juce::File& target, const juce::String& text);
} // namespace hubJson
