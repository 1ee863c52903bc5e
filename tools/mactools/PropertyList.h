#pragma once

#include <juce_core/juce_core.h>

/** Reading XML property lists (binary ones are not understood). */
namespace propertyList
{
/** Parses the file. Null when it is missing, unreadable, not XML or not a <plist> with a value inside. */
std::unique_ptr<juce::XmlElement> load (const juce::File& file);

/** The document's top-level value element (the first element inside <plist>). */
const juce::XmlElement* rootValue (const juce::XmlElement& document);

/** Follows a ':'-separated path of dictionary keys and array indexes from the value. The empty path names the value
    itself. Null when a step does not exist. */
const juce::XmlElement* find (const juce::XmlElement& value, const juce::String& path);

/** The value of a key directly inside a dictionary element, or null. */
const juce::XmlElement* valueForKey (const juce::XmlElement& dict, const juce::String& key);

/** The value as the tools print it: scalars as their text (true/false for booleans, the decoded bytes for data),
    dictionaries and arrays as an indented "Dict { ... }" / "Array { ... }" block. */
juce::String describe (const juce::XmlElement& value);
} // namespace propertyList
