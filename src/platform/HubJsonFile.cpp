#include "platform/HubJsonFile.h"

#include <cstring>

namespace
{
bool isHighSurrogate (juce::juce_wchar c) noexcept
{
    return c >= 0xd800 && c <= 0xdbff;
}

bool isLowSurrogate (juce::juce_wchar c) noexcept
{
    return c >= 0xdc00 && c <= 0xdfff;
}

/** The text with every high-low surrogate pair replaced by the character it encodes; lone halves stay as they are. */
juce::String joinSurrogatePairs (const juce::String& text)
{
    auto p = text.getCharPointer();
    for (auto scan = p; !scan.isEmpty(); ++scan)
    {
        if (isHighSurrogate (*scan))
        {
            juce::String joined;
            joined.preallocateBytes (text.getNumBytesAsUTF8());
            while (!p.isEmpty())
            {
                auto c = p.getAndAdvance();
                if (isHighSurrogate (c) && isLowSurrogate (*p))
                    c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
                joined += juce::String::charToString (c);
            }
            return joined;
        }
    }
    return text;
}

juce::var joinSurrogatePairs (const juce::var& value)
{
    if (value.isString())
        return joinSurrogatePairs (value.toString());

    if (auto* array = value.getArray())
    {
        juce::Array<juce::var> joined;
        for (const auto& element : *array)
            joined.add (joinSurrogatePairs (element));
        return joined;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto* joined = new juce::DynamicObject();
        for (const auto& property : object->getProperties())
            joined->setProperty (joinSurrogatePairs (property.name.toString()), joinSurrogatePairs (property.value));
        return juce::var (joined);
    }

    return value;
}
} // namespace

namespace hubJson
{
bool isNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    char quote = 0;
    bool escaped = false;

    // Byte by byte: every character that matters here is ASCII, no byte of a multi-byte UTF-8 sequence is, and a
    // text holding malformed UTF-8 cannot lead the scan past its end the way stepping by characters can.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    result = juce::var();

    // Text made from raw bytes without a check can hold malformed UTF-8, which the framework's parser would read
    // past the end of.
    const auto* raw = text.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString (raw, (int)std::strlen (raw)))
        return juce::Result::fail ("The document is not valid UTF-8.");

    if (!isNestingWithin (text))
        return juce::Result::fail ("The document nests deeper than " + juce::String (maxNesting) + " levels.");

    const auto outcome = juce::JSON::parse (text, result);
    // Only a document with a \u escape of a surrogate can hold a pair: the walk is for those alone.
    if (outcome.wasOk() && text.containsIgnoreCase ("\\ud"))
        result = joinSurrogatePairs (result);
    return outcome;
}

juce::var parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
}

juce::String textOf (const juce::var& value)
{
    if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
        return {};
    return value.toString();
}

juce::String toFileText (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}

bool writeTextAtomically (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temp (target);
    if (!temp.getFile().replaceWithText (text, false, false, "\r\n"))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool writeFileAtomically (const juce::File& target, const juce::var& value)
{
    return writeTextAtomically (target, toFileText (value));
}
} // namespace hubJson
