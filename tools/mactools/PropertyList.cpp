/*
 * Reads values out of XML property lists parsed with JUCE. firstElement and nextElement skip text
 * nodes, so every walk sees only elements, and a dict is read as alternating key and value
 * elements. load checks the outer shape once and rootValue picks the top value. find walks a ':'
 * path through dicts and arrays, and describe renders a value as text, indenting each nested level
 * by four spaces.
 */
#include "PropertyList.h"

namespace
{
const juce::XmlElement* firstElement (const juce::XmlElement& parent)
{
    for (auto* child : parent.getChildIterator())
        if (!child->isTextElement())
            return child;
    return nullptr;
}

const juce::XmlElement* nextElement (const juce::XmlElement* element)
{
    for (auto* next = element->getNextElement(); next != nullptr; next = next->getNextElement())
        if (!next->isTextElement())
            return next;
    return nullptr;
}

// depth is the nesting of the container being printed: its entries get depth+1 indents and its
// closing brace gets depth. Example: a dict inside the root dict prints its entries at 8 spaces
// and its brace at 4.
void describeInto (const juce::XmlElement& value, int depth, juce::String& out)
{
    const auto indent = juce::String::repeatedString ("    ", depth + 1);
    const auto closingIndent = juce::String::repeatedString ("    ", depth);

    if (value.hasTagName ("dict"))
    {
        out << "Dict {\n";
        for (auto* key = firstElement (value); key != nullptr;)
        {
            const auto* item = nextElement (key);
            // Stops at the first entry that is not a key followed by a value, so a malformed dict
            // prints only the pairs before it.
            if (!key->hasTagName ("key") || item == nullptr)
                break;
            out << indent << key->getAllSubText() << " = ";
            describeInto (*item, depth + 1, out);
            out << "\n";
            key = nextElement (item);
        }
        out << closingIndent << "}";
    }
    else if (value.hasTagName ("array"))
    {
        out << "Array {\n";
        for (auto* item = firstElement (value); item != nullptr; item = nextElement (item))
        {
            out << indent;
            describeInto (*item, depth + 1, out);
            out << "\n";
        }
        out << closingIndent << "}";
    }
    else if (value.hasTagName ("true") || value.hasTagName ("false"))
    {
        // Booleans are empty elements, so the tag name itself is the printed text.
        out << value.getTagName();
    }
    else if (value.hasTagName ("data"))
    {
        juce::MemoryOutputStream bytes;
        // Whitespace is stripped before decoding, since data text may be wrapped over lines. Data
        // that does not decode prints nothing, and decoded bytes are printed as text, not as hex.
        if (juce::Base64::convertFromBase64 (bytes, value.getAllSubText().removeCharacters (" \t\r\n")))
            out << bytes.toString();
    }
    else
    {
        out << value.getAllSubText();
    }
}
} // namespace

namespace propertyList
{
std::unique_ptr<juce::XmlElement> load (const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;

    auto document = juce::parseXML (file);
    if (document == nullptr || !document->hasTagName ("plist") || rootValue (*document) == nullptr)
        return nullptr;
    return document;
}

const juce::XmlElement* rootValue (const juce::XmlElement& document)
{
    return firstElement (document);
}

// A key with no value after it, or an element that is not a key where one is expected, ends the
// search with null. With duplicate keys the first one wins.
const juce::XmlElement* valueForKey (const juce::XmlElement& dict, const juce::String& key)
{
    if (!dict.hasTagName ("dict"))
        return nullptr;

    for (auto* element = firstElement (dict); element != nullptr;)
    {
        const auto* item = nextElement (element);
        if (item == nullptr || !element->hasTagName ("key"))
            return nullptr;
        if (element->getAllSubText() == key)
            return item;
        element = nextElement (item);
    }
    return nullptr;
}

const juce::XmlElement* find (const juce::XmlElement& value, const juce::String& path)
{
    const auto* current = &value;
    // Empty steps are skipped, so ":A::B" finds the same value as "A:B".
    for (const auto& step : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (step.isEmpty())
            continue;

        if (current->hasTagName ("array"))
        {
            // Only digits are accepted, so signs and names fail. The index counts elements from
            // zero and gives null past the end: step 2 skips two elements and returns the third.
            if (!step.containsOnly ("0123456789"))
                return nullptr;
            auto index = step.getIntValue();
            const juce::XmlElement* item = firstElement (*current);
            while (item != nullptr && index-- > 0)
                item = nextElement (item);
            current = item;
        }
        else
        {
            // Anything that is not an array is tried as a dict, and valueForKey gives null for
            // non-dicts such as scalars.
            current = valueForKey (*current, step);
        }

        if (current == nullptr)
            return nullptr;
    }
    return current;
}

juce::String describe (const juce::XmlElement& value)
{
    juce::String out;
    describeInto (value, 0, out);
    return out;
}
} // namespace propertyList
