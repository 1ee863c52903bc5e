#include "ui/ExternalLinks.h"

#include "platform/DetachedProcess.h"

namespace externalLinks
{
bool openInSystem (const juce::URL& url)
{
#if JUCE_LINUX
    // JUCE's launcher hands the URL to /bin/sh and the browser inherits every descriptor the hub has open: the URL
    // goes to xdg-open as one argument instead, through the hub's clean launcher.
    return detachedProcess::launch ({"xdg-open", url.toString (true)});
#else
    return url.launchInDefaultBrowser();
#endif
}
} // namespace externalLinks
