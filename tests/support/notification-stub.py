#!/usr/bin/python3
"""A stand-in desktop notification service (org.freedesktop.Notifications) for a private session bus.

Every Notify call is appended to the file named by the first argument as one JSON line (app, icon, summary, body,
actions, hints). With --invoke, each notification is activated ("default") half a second after it arrived, as a click
on it would. Prints "ready" once it owns the name."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record, invoke):
        super().__init__(bus, PATH)
        self.record, self.invoke, self.next_id = record, invoke, 1

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        nid, self.next_id = self.next_id, self.next_id + 1
        with open(self.record, "a") as f:
            f.write(json.dumps({"app": str(app), "icon": str(icon), "summary": str(summary), "body": str(body),
                                "actions": [str(a) for a in actions],
                                "hints": {str(k): str(v) for k, v in hints.items()}}) + "\n")
        if self.invoke:
            GLib.timeout_add(500, lambda: (self.ActionInvoked(nid, "default"), False)[1])
        return nid

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ["stub", "orven-tests", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = Notifications(bus, sys.argv[1], "--invoke" in sys.argv[2:])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
