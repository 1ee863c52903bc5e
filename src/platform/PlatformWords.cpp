#include "platform/PlatformWords.h"

namespace platformWords
{
juce::String fileBrowserName()
{
#if JUCE_MAC
    return "Finder";
#else
    return "Files";
#endif
}

juce::String showInFileBrowser()
{
    return "Show in " + fileBrowserName();
}
} // namespace platformWords
