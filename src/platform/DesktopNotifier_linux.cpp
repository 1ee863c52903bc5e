#include "platform/DesktopNotifier.h"

#include "platform/BackgroundWork.h"

#include <gio/gio.h>

namespace
{
const char* const busName = "org.freedesktop.Notifications";
const char* const objectPath = "/org/freedesktop/Notifications";
const char* const interfaceName = "org.freedesktop.Notifications";
constexpr int callTimeoutMs = 5000;

/** What the worker learns from the bus while it waits. */
struct Waiting
{
    guint32 id = 0;
    bool activated = false;
    bool closed = false;
};

void onSignal (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signalName,
               GVariant* parameters, gpointer userData)
{
    auto& waiting = *static_cast<Waiting*> (userData);
    guint32 id = 0;

    if (g_strcmp0 (signalName, "ActionInvoked") == 0)
    {
        const gchar* action = nullptr;
        g_variant_get (parameters, "(u&s)", &id, &action);
        if (id == waiting.id && g_strcmp0 (action, "default") == 0)
            waiting.activated = true;
    }
    else if (g_strcmp0 (signalName, "NotificationClosed") == 0)
    {
        guint32 reason = 0;
        g_variant_get (parameters, "(uu)", &id, &reason);
        if (id == waiting.id)
            waiting.closed = true;
    }
}

/** Asks the notification server to show the notification, with one default action. Its id, or 0 on failure. */
guint32 sendNotification (GDBusConnection* bus, const juce::String& entry, const juce::String& icon,
                          const juce::String& summary, const juce::String& body, GError** error)
{
    GVariantBuilder actions;
    g_variant_builder_init (&actions, G_VARIANT_TYPE ("as"));
    g_variant_builder_add (&actions, "s", "default");
    g_variant_builder_add (&actions, "s", "Show in ORVEN Hub");

    GVariantBuilder hints;
    g_variant_builder_init (&hints, G_VARIANT_TYPE ("a{sv}"));
    g_variant_builder_add (&hints, "{sv}", "desktop-entry", g_variant_new_string (entry.toRawUTF8()));

    GVariant* reply = g_dbus_connection_call_sync (
        bus, busName, objectPath, interfaceName, "Notify",
        g_variant_new ("(susssasa{sv}i)", "ORVEN Hub", (guint32)0, icon.toRawUTF8(), summary.toRawUTF8(),
                       body.toRawUTF8(), &actions, &hints, (gint32)-1),
        G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, error);

    guint32 id = 0;
    if (reply != nullptr)
    {
        g_variant_get (reply, "(u)", &id);
        g_variant_unref (reply);
    }
    return id;
}

/** Waits for the user's answer in short steps, so that a notifier that goes is never waited for long. */
void waitForAnswer (GMainContext* context, const Waiting& waiting, const std::atomic<bool>& stop)
{
    for (int step = 0; waiting.id != 0 && !waiting.activated && !waiting.closed && !stop.load() &&
                       step < DesktopNotifier::activationWaitSeconds * 10;
         ++step)
    {
        while (g_main_context_iteration (context, FALSE))
        {
        }
        if (!waiting.activated && !waiting.closed)
            juce::Thread::sleep (100);
    }
}
} // namespace

DesktopNotifier::DesktopNotifier (juce::String entry, juce::String icon)
    : desktopEntry (std::move (entry))
    , iconName (std::move (icon))
{
}

DesktopNotifier::~DesktopNotifier()
{
    stopped->store (true);
}

void DesktopNotifier::notify (const juce::String& summary, const juce::String& body)
{
    auto job = [summary, body, entry = desktopEntry, icon = iconName, stop = stopped, logged = unavailableLogged,
                results = poster.handle(), this]
    {
        // A private context: the signals of this one notification are dispatched here, on this worker, and nowhere
        // else (the hub runs no GLib main loop of its own).
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default (context);

        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, &error);
        Waiting waiting;
        guint subscription = 0;

        if (bus != nullptr)
        {
            // Subscribed before the call, so that an answer arriving at once is not missed.
            subscription =
                g_dbus_connection_signal_subscribe (bus, busName, interfaceName, nullptr, objectPath, nullptr,
                                                    G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &waiting, nullptr);

            waiting.id = sendNotification (bus, entry, icon, summary, body, &error);
        }

        if (error != nullptr)
        {
            // Written on the message thread, where the logger is set and replaced, not from this worker.
            if (!logged->exchange (true))
                results.post ([line = juce::String ("[HUB][SYSTEM] desktop notifications unavailable: ") +
                                      juce::String::fromUTF8 (error->message)] { juce::Logger::writeToLog (line); });
            g_error_free (error);
        }

        waitForAnswer (context, waiting, *stop);

        if (waiting.activated)
            results.post (
                [this]
                {
                    if (onActivated)
                        onActivated();
                });

        if (subscription != 0)
            g_dbus_connection_signal_unsubscribe (bus, subscription);
        if (bus != nullptr)
            g_object_unref (bus);
        g_main_context_pop_thread_default (context);
        g_main_context_unref (context);
    };

    backgroundWork::launch ("Notification", std::move (job));
}
