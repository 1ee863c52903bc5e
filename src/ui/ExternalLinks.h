#pragma once

#include "hub/HubDialogs.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Web pages and mail drafts leave the hub through one seam: a page holds a Launcher, which is the system's browser
    and mail program (xdg-open on Linux) unless a test hands it something that records the URL instead. */
namespace externalLinks
{
/** Hands a URL to whatever opens it; true when it was accepted. */
using Launcher = std::function<bool (const juce::URL&)>;

/** The system's launcher: xdg-open on Linux (started clean, never through a shell), URL::launchInDefaultBrowser
    elsewhere. `failedAtOnce` hears, on the message thread, of an xdg-open that found nothing to open the URL with
    (detachedProcess::launch). */
bool openInSystem (const juce::URL& url, std::function<void()> failedAtOnce = {});

/** A launcher that opens through the system and, when nothing opens the URL (xdg-open cannot start, or finds no
    program for it), says so through the dialogs with the address to copy: the mail address for a mail draft. */
Launcher sayingWhenNothingOpens (const HubDialogs& dialogs);

/** The vendor's contact address: every mail draft the hub opens is addressed to it. */
inline constexpr const char* contactEmailAddress = "contact@orven.example";

/** The vendor's website. */
inline constexpr const char* websiteUrl = "https://www.orven.example/";
} // namespace externalLinks
