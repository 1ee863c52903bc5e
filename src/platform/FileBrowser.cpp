#include "platform/FileBrowser.h"
#include "platform/DetachedProcess.h"

namespace fileBrowser
{
bool reveal (const juce::File& item)
{
#if JUCE_MAC
    if (!item.exists())
        return false;
    item.revealToUser();
    return true;
#else
    // A generic file manager cannot be asked to select an item, so the folder that holds it opens, as Finder shows
    // the folder around the item it selects.
    return item.exists() && openFolder (item.getParentDirectory());
#endif
}

bool openFolder (const juce::File& folder)
{
    if (!folder.isDirectory())
        return false;
#if JUCE_MAC
    return folder.startAsProcess();
#else
    return detachedProcess::launch ({"xdg-open", folder.getFullPathName()});
#endif
}
} // namespace fileBrowser
