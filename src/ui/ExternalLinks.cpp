#include "ui/ExternalLinks.h"

#include "platform/DetachedProcess.h"

namespace externalLinks
{
bool openInSystem (const juce::URL& url, std::function<void()> failedAtOnce)
{
#if JUCE_LINUX
    // JUCE's launcher hands the URL to /bin/sh and the browser inherits every descriptor the hub has open: the URL
    // goes to xdg-open as one argument instead, through the hub's clean launcher.
    return detachedProcess::launch ({"xdg-open", url.toString (true)}, std::move (failedAtOnce));
#else
    juce::ignoreUnused (failedAtOnce);
    return url.launchInDefaultBrowser();
#endif
}

Launcher sayingWhenNothingOpens (const HubDialogs& dialogs)
{
    return [dialogs] (const juce::URL& url)
    {
        const auto tell = [dialogs, url]
        {
            const auto text = url.toString (true);
            if (text.startsWithIgnoreCase ("mailto:"))
                dialogs.tellCannotOpen ("Could Not Open the Mail Draft",
                                        "No mail program on this system opened the draft. Write to this address "
                                        "instead:",
                                        url.toString (false).fromFirstOccurrenceOf (":", false, false));
            else
                dialogs.tellCannotOpen ("Could Not Open the Link",
                                        "No program on this system opened the address. To copy it:", text);
        };
        const bool started = openInSystem (url, tell);
        if (!started)
            tell();
        return started;
    };
}
} // namespace externalLinks
