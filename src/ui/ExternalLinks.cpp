#include "ui/ExternalLinks.h"

namespace externalLinks
{
bool openInSystem (const juce::URL& url)
{
    return url.launchInDefaultBrowser();
}
} // namespace externalLinks
