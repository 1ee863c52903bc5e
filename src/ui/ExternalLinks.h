#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** How the hub hands a link to another program: a web address to the default browser, a "mailto:" draft to the
    default mail program. The hub sends nothing itself.

    Views that open links hold a Launcher, set to launchWithSystem, so that a test can put its own in its place and
    see exactly what would have been opened without starting anything. */
namespace externalLinks
{
/** Opens a URL; returns what the system reported (callers that open mail drafts do not check it). */
using Launcher = std::function<bool (const juce::URL&)>;

/** The system's own handler (URL::launchInDefaultBrowser: xdg-open on Linux). */
bool launchWithSystem (const juce::URL& url);

/** The vendor's contact address, the one every mail draft goes to and the pages show. */
extern const char* const contactAddress;
} // namespace externalLinks
