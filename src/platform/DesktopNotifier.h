#pragma once

#include "platform/OwnerScopedPoster.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Announces something on the desktop: one freedesktop notification (org.freedesktop.Notifications over the session
    bus, through GIO's GDBus) with the hub's icon and a "default" action. When the user activates it, onActivated
    runs on the message thread.

    Nothing here can fail the caller: without a session bus or a notification service the notification is dropped,
    and the reason is logged once. The bus is spoken to on a worker; the worker also waits (a few minutes at most)
    for the notification's activation or closing, and stops waiting when the notifier goes.
*/
class DesktopNotifier
{
public:
    /** The desktop entry (without ".desktop") whose icon and name the notification carries. */
    explicit DesktopNotifier (juce::String desktopEntry, juce::String iconName);
    ~DesktopNotifier();

    /** Posts the notification; returns at once. */
    void notify (const juce::String& summary, const juce::String& body);

    /** Called on the message thread when a notification of this notifier is activated. */
    std::function<void()> onActivated;

    /** How long a worker waits for its notification to be activated. */
    static constexpr int activationWaitSeconds = 300;

private:
    const juce::String desktopEntry, iconName;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> unavailableLogged = std::make_shared<std::atomic<bool>> (false);

    OwnerScopedPoster poster;

    JUCE_DECLARE_NON_COPYABLE (DesktopNotifier)
};
