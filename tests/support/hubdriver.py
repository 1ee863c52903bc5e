"""Drives the real OrvenHub executable under Xvfb for the end-to-end tests.

Each test gets a fresh temporary HOME (with the XDG folders inside it), a private Xvfb display, and xdotool to find,
focus and type into the hub's windows. Screenshots go to $ORVEN_SCREENS_DIR.
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

BIN_DIR = os.environ.get("ORVEN_BIN_DIR", "")
# The hub under test: the build's own by default; scripts/test points it at the shipping build once more.
HUB_EXE = os.environ.get("ORVEN_HUB_EXE") or os.path.join(BIN_DIR, "OrvenHub")
SCREENS_DIR = os.environ.get("ORVEN_SCREENS_DIR", os.path.join(tempfile.gettempdir(), "orven-e2e-screens"))


def wait_until(condition, timeout=15.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class VirtualDisplay:
    """A private Xvfb server on a free display number."""

    def __init__(self, size="1400x900x24"):
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset",
             # No key autorepeat: a slow machine must not turn one F12 into several.
             "-ardelay", "60000", "-arinterval", "60000"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        number = self.proc.stdout.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run([os.path.join(BIN_DIR, "tests", "orven-test-xclose"), "--intern-atoms"], env=env, check=True)
        # A desktop always has a window manager: it is what brings windows to the front and gives them focus.
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                          capture_output=True, text=True).stdout.count("window id") > 0, 10)

    def close(self):
        self.wm.terminate()
        self.wm.wait(5)
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class HubWorld:
    """A temporary home plus a display, in which hub processes are started."""

    def __init__(self, display):
        self.root = tempfile.mkdtemp(prefix="orven-e2e-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.display = display
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "DISPLAY": display.display,
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(self.env["TMPDIR"])
        self.procs = []

    @property
    def data_root(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "ORVEN Hub")

    @property
    def log_file(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "ORVEN Hub", "hub.log")

    def read_log(self):
        try:
            with open(self.log_file, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def start_hub(self, wrapper=()):
        """Starts OrvenHub, through the wrapper command (a list) when one is given."""
        proc = subprocess.Popen([*wrapper, HUB_EXE], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    # --- X11 helpers -------------------------------------------------------------------------------------------
    def xdotool(self, *args, check=False):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout.strip()

    def visible_windows(self, title_regex):
        out = self.xdotool("search", "--onlyvisible", "--name", title_regex)
        return [int(w) for w in out.split()] if out else []

    def wait_for_window(self, title_regex, timeout=20.0):
        """The one visible window whose title matches, once it has stayed the same for a moment."""
        def settled():
            first = self.visible_windows(title_regex)
            if len(first) != 1:
                return None
            time.sleep(0.3)
            return first if self.visible_windows(title_regex) == first else None
        windows = wait_until(settled, timeout)
        return windows[0] if windows else None

    def wait_for_no_window(self, title_regex, timeout=5.0):
        return wait_until(lambda: not self.visible_windows(title_regex), timeout)

    def focused_window(self):
        out = self.xdotool("getwindowfocus")
        return int(out) if out else None

    def wait_for_focus(self, window, timeout=10.0):
        """True once the window has the keyboard focus: a click sent before that can land while it is still being
        mapped or handed back from a closed dialog, and be lost."""
        return wait_until(lambda: self.focused_window() == window, timeout, 0.05)

    def press(self, window, keys):
        self.xdotool("windowfocus", "--sync", str(window))
        self.xdotool("key", "--clearmodifiers", keys, check=True)

    def geometry(self, window):
        return self.xdotool("getwindowgeometry", str(window))

    def click(self, window, x, y, park=(600, 30)):
        """A left click at a point of the window's own coordinates (the hub's layout coordinates). The pointer then
        moves to `park` (the hub's header by default), so that no hover highlight changes what the screen shows."""
        self.xdotool("mousemove", "--window", str(window), str(x), str(y), check=True)
        self.xdotool("click", "1", check=True)
        if park:
            self.xdotool("mousemove", "--window", str(window), str(park[0]), str(park[1]), check=True)

    def geometry_of(self, window):
        """(width, height) of a window."""
        out = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))

    def wait_for_log(self, text, timeout=30.0, count=1):
        """True once the hub's log holds the text at least `count` times."""
        return wait_until(lambda: self.read_log().count(text) >= count, timeout)

    def window_pixel(self, window, x, y):
        """The colour ("#rrggbb") of one pixel of the window as it is on screen now."""
        result = subprocess.run(["import", "-window", str(window), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                                 "txt:-"], env=self.env, capture_output=True, text=True)
        for token in result.stdout.split():
            if token.startswith("#") and len(token) >= 7:
                return token[:7].lower()
        return None

    def close_window(self, window):
        subprocess.run([os.path.join(BIN_DIR, "tests", "orven-test-xclose"), str(window)], env=self.env, check=True)

    def screenshot(self, name):
        os.makedirs(SCREENS_DIR, exist_ok=True)
        path = os.path.join(SCREENS_DIR, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)
        return path

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        # The display outlives this world: the next test must not find a window of a hub killed here.
        wait_until(lambda: not self.visible_windows("^ORVEN Hub"), 10)
        if not os.environ.get("ORVEN_KEEP_TEST_FILES"):
            shutil.rmtree(self.root, ignore_errors=True)


class HubWindowTestCase(unittest.TestCase):
    """A test class with one virtual display for all its tests and a fresh HubWorld (home, log, hub) for each test.
    A class whose tests need more than a display names it in missing_requirement: its tests are then skipped."""

    @classmethod
    def missing_requirement(cls):
        return None

    @classmethod
    def setUpClass(cls):
        reason = cls.missing_requirement()
        if reason:
            raise unittest.SkipTest(reason)
        cls.display = VirtualDisplay()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.world = HubWorld(self.display)

    def tearDown(self):
        self.world.close()
