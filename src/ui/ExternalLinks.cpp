#include "ui/ExternalLinks.h"

namespace externalLinks
{
bool launchWithSystem (const juce::URL& url)
{
    return url.launchInDefaultBrowser();
}

const char* const contactAddress = "contact@orven.example";
} // namespace externalLinks
