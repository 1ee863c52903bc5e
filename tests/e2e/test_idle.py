"""An idle hub costs what an idle JUCE window costs: with nothing in flight and the pointer elsewhere, the hub's
threads wake no more often than a bare JUCE window's, measured side by side on the same display.

JUCE 7's Linux windows repaint from a timer at the display's rate (100 Hz on a virtual display) for as long as they
exist; that floor is the bare window's too. Above it the hub may add at most a fifth plus two wakeups a second: before
the hub was made idle it added a third (the broker's reader looked at its pipe ten times a second, every text field's
caret blinked for ever, the tooltip window polled the pointer eighteen times a second)."""
import os
import subprocess
import time
import unittest

from hubdriver import BIN_DIR, HubWindowTestCase, wait_until

BARE_WINDOW = os.path.join(BIN_DIR, "bench", "orven-bench-bare-window")
LIBRARY_TAB = (80, 135)
MEASURE_SECONDS = 10
# The bound above the bare window: wakeups of the hub <= bare * RATIO + SLACK_PER_SECOND * seconds.
RATIO = 1.2
SLACK_PER_SECOND = 2


def thread_wakeups(pid):
    """Voluntary context switches of every thread but JUCE's timer thread (which serves the repaint timer alike in
    both): how often the process went to sleep and was woken."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                if f.read().strip() == "JUCE Timer":
                    continue
            with open(base + "status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def measure(pid, seconds):
    wakeups, ticks = thread_wakeups(pid), cpu_ticks(pid)
    time.sleep(seconds)
    return thread_wakeups(pid) - wakeups, cpu_ticks(pid) - ticks


@unittest.skipUnless(os.path.exists(BARE_WINDOW), "the bare window of the benchmarks is not built")
class IdleTest(HubWindowTestCase):

    def park_pointer(self):
        # The pointer over a window is the user at work: tooltips then watch it. Idle is the pointer elsewhere.
        self.world.xdotool("mousemove", "2", "2", check=True)
        time.sleep(1.5)

    def bare_window_wakeups(self):
        bare = subprocess.Popen([BARE_WINDOW], env=self.world.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.world.procs.append(bare)
        time.sleep(3)
        self.park_pointer()
        self.assertIsNone(bare.poll(), "the bare window ended")
        result = measure(bare.pid, MEASURE_SECONDS)
        bare.kill()
        bare.wait()
        return result

    def check_idle(self, page, tab=None):
        proc = self.world.start_hub()
        window = self.world.wait_for_window("^ORVEN Hub$")
        self.assertIsNotNone(window, "the main window did not appear")
        self.assertTrue(self.world.wait_for_log("[HUB][SYSTEM] first paint", 20))
        if tab:
            self.world.click(window, *tab, park=None)
        time.sleep(3)  # the start-up refresh, the artwork and the first layout settle
        self.park_pointer()
        hub_wakeups, hub_ticks = measure(proc.pid, MEASURE_SECONDS)
        bare_wakeups, bare_ticks = self.bare_window_wakeups()

        bound = bare_wakeups * RATIO + SLACK_PER_SECOND * MEASURE_SECONDS
        print("%s: hub %d wakeups, %d ticks; bare window %d wakeups, %d ticks in %d s (bound %d)"
              % (page, hub_wakeups, hub_ticks, bare_wakeups, bare_ticks, MEASURE_SECONDS, bound))
        self.assertLessEqual(hub_wakeups, bound, "the idle hub wakes more often than a bare window allows")

    def test_community_page_idles_like_a_bare_window(self):
        self.check_idle("community")

    def test_library_page_idles_like_a_bare_window(self):
        self.check_idle("library", LIBRARY_TAB)


if __name__ == "__main__":
    unittest.main()
