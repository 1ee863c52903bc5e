#include "platform/HubJsonFile.h"

namespace hubJson
{
juce::String toFileText (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}

bool writeTextAtomically (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temp (target);
    if (! temp.getFile().replaceWithText (text, false, false, "\r\n"))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool writeFileAtomically (const juce::File& target, const juce::var& value)
{
    return writeTextAtomically (target, toFileText (value));
}
} // namespace hubJson
