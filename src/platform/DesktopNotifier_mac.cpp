#include "platform/DesktopNotifier.h"

// The macOS build announces nothing yet: the user notification framework needs a signed bundle identity of its own,
// and a notification that is dropped is the contract's own answer when no service is there.
DesktopNotifier::DesktopNotifier (juce::String entry, juce::String icon)
    : desktopEntry (std::move (entry))
    , iconName (std::move (icon))
{
}

DesktopNotifier::~DesktopNotifier()
{
    stopped->store (true);
}

void DesktopNotifier::notify (const juce::String&, const juce::String&) {}
