// Asks an X11 window to close the way a window manager's close button does: a WM_DELETE_WINDOW client message.
// Xvfb runs without a window manager, so the end-to-end tests use this to press "close" on the hub's window.
//
// `orven-test-xclose --intern-atoms` creates the window-manager atoms a desktop always has (a bare Xvfb has none,
// and toolkits only announce the protocols whose atoms exist). Run it once on a display started with -noreset.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orven-test-xclose <window id> | --intern-atoms\n");
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "orven-test-xclose: cannot open display\n");
        return 1;
    }

    if (std::string (argv[1]) == "--intern-atoms")
    {
        for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                                 "_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            XInternAtom (display, name, False);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    const auto window = static_cast<Window> (std::strtoul (argv[1], nullptr, 0));

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
