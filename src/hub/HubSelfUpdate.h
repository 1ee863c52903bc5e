#pragma once

#include <juce_core/juce_core.h>

/** The hub's own updates come through the system's package manager: the hub only says that a newer one is out, when
    its signed catalogue names one. */
namespace hubSelfUpdate
{
/** The running hub's version. */
juce::String runningVersion();

/** `named` when it is a newer version than `running`, else empty. */
juce::String newerVersion (const juce::String& named, const juce::String& running);

/** "ORVEN Hub <version> is available — update it with your system's software updater" */
juce::String noticeText (const juce::String& version);

/** The command that updates the hub from the repository its package registers, for a tooltip. */
juce::String updateCommand();
} // namespace hubSelfUpdate
