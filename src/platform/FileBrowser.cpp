#include "platform/FileBrowser.h"
#include "platform/DetachedProcess.h"

namespace fileBrowser
{
bool reveal (const juce::File& item, std::function<void()> failedAtOnce)
{
#if JUCE_MAC
    juce::ignoreUnused (failedAtOnce);
    if (!item.exists())
        return false;
    item.revealToUser();
    return true;
#else
    // A generic file manager cannot be asked to select an item, so the folder that holds it opens, as Finder shows
    // the folder around the item it selects.
    return item.exists() && openFolder (item.getParentDirectory(), std::move (failedAtOnce));
#endif
}

bool openFolder (const juce::File& folder, std::function<void()> failedAtOnce)
{
    if (!folder.isDirectory())
        return false;
#if JUCE_MAC
    juce::ignoreUnused (failedAtOnce);
    return folder.startAsProcess();
#else
    return detachedProcess::launch ({"xdg-open", folder.getFullPathName()}, std::move (failedAtOnce));
#endif
}
} // namespace fileBrowser
