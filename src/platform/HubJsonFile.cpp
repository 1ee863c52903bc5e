#include "platform/HubJsonFile.h"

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
juce::Result parse (const juce::String& text, juce::var& result)
{
    juce::var parsed;
    const auto outcome = juce::JSON::parse (text, parsed);
    result = outcome.wasOk() ? joinSurrogatePairs (parsed) : juce::var();
    return outcome;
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
