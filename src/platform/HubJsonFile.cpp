#include "platform/HubJsonFile.h"

#include <cstring>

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
    return juce::JSON::parse (text, result);
}

juce::var parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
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
