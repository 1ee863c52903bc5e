"""The application shell under a real X server: start-up, the log, the F12 console, one instance, shutdown."""
import os
import re
import subprocess
import sys
import time
import unittest

from hubdriver import HubWindowTestCase, wait_until

MAIN_TITLE = "^ORVEN Hub$"
CONSOLE_TITLE = "^ORVEN Hub Console$"


class ShellTest(HubWindowTestCase):

    def start_and_wait(self):
        proc = self.world.start_hub()
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the main window did not appear")
        return proc, window

    def quit_hub(self, proc, window):
        # A close request that reaches the window while it is still being raised can be dropped by the window
        # manager on a loaded machine: ask once more before judging.
        self.world.close_window(window)
        try:
            code = proc.wait(15)
        except subprocess.TimeoutExpired:
            self.world.close_window(window)
            try:
                code = proc.wait(30)
            except subprocess.TimeoutExpired:
                proc.kill()
                self.fail("the hub did not quit; log:\n" + self.world.read_log()[-1500:])
        self.assertEqual(code, 0)

    def test_first_start_creates_the_tree_and_logs_startup(self):
        proc, window = self.start_and_wait()

        for sub in ("Vault", "Runtime", "Creator", os.path.join("Creator", "Publish Drafts")):
            self.assertTrue(os.path.isdir(os.path.join(self.world.data_root, sub)), sub)
        self.assertFalse(os.path.exists(os.path.join(self.world.data_root, "settings.json")))

        log = self.world.read_log()
        self.assertIn("ORVEN Hub 13.0.0", log)
        self.assertIn("[HUB][SYSTEM] startup version=13.0.0 console=F12 log=" + self.world.log_file, log)
        self.assertIn("*" * 58, log)
        self.assertRegex(log, r"Log started: ")

        # 1100 x 720 of content in a window painted with the page background.
        geometry = self.world.geometry(window)
        self.assertIn("1100x720", geometry)
        self.world.screenshot("shell-startup")
        self.quit_hub(proc, window)

    def test_f12_toggles_one_console_window(self):
        proc, window = self.start_and_wait()

        self.world.press(window, "F12")
        console = self.world.wait_for_window(CONSOLE_TITLE, 10)
        self.assertIsNotNone(console, "F12 did not show the console")
        first_geometry = self.world.geometry(console)
        self.assertTrue(wait_until(lambda: self.world.focused_window() == console, 5), "console not focused")
        self.world.screenshot("shell-console")

        self.world.press(window, "shift+F12")
        self.assertTrue(self.world.wait_for_no_window(CONSOLE_TITLE), "Shift+F12 did not hide the console")

        self.world.press(window, "F12")
        again = self.world.wait_for_window(CONSOLE_TITLE, 10)
        self.assertEqual(again, console, "a second console window was built")
        self.assertEqual(self.world.geometry(again), first_geometry)

        # F12 in the console itself closes it, as its header says.
        self.world.press(console, "F12")
        self.assertTrue(self.world.wait_for_no_window(CONSOLE_TITLE))

        # The console's close button hides it; F12 brings back the same window.
        self.world.press(window, "F12")
        self.assertEqual(self.world.wait_for_window(CONSOLE_TITLE, 10), console)
        self.world.close_window(console)
        self.assertTrue(self.world.wait_for_no_window(CONSOLE_TITLE))
        self.assertIsNone(proc.poll(), "closing the console must not quit the hub")
        self.world.press(window, "F12")
        self.assertEqual(self.world.wait_for_window(CONSOLE_TITLE, 10), console)

        self.quit_hub(proc, window)

    def test_large_log_is_trimmed_to_its_last_mebibyte(self):
        os.makedirs(os.path.dirname(self.world.log_file))
        lines = ["old line %07d %s\n" % (i, "x" * 40) for i in range(3 * 1024 * 1024 // 56 + 1)]
        with open(self.world.log_file, "w") as f:
            f.writelines(lines)
        self.assertGreaterEqual(os.path.getsize(self.world.log_file), 3 * 1024 * 1024)

        proc, window = self.start_and_wait()
        log = self.world.read_log()
        header_at = log.index("*" * 58)
        kept = log[:header_at]

        self.assertLessEqual(len(kept.encode()), 1024 * 1024)
        self.assertGreater(len(kept.encode()), 1024 * 1024 - 200)
        self.assertTrue(kept.rstrip("\r\n").endswith(lines[-1].rstrip("\n")), "the newest old line is kept")
        self.assertTrue(re.match(r"old line \d{7} x+\n", kept.lstrip("\r\n")), "trimmed at a whole line")
        self.assertNotIn(lines[0], kept)
        self.assertEqual(log.count("Log started: "), 1)
        self.quit_hub(proc, window)

    def test_second_launch_hands_over_and_exits(self):
        proc, window = self.start_and_wait()

        # Move the focus away from the main window, so that coming forward is visible.
        self.world.press(window, "F12")
        console = self.world.wait_for_window(CONSOLE_TITLE, 10)
        self.assertTrue(wait_until(lambda: self.world.focused_window() == console, 5))

        second = self.world.start_hub()
        self.assertEqual(second.wait(20), 0, "the second copy must exit")
        self.assertIsNone(proc.poll(), "the first copy keeps running")
        self.assertTrue(wait_until(lambda: self.world.focused_window() == window, 5),
                        "the running window was not brought to the front")

        log = self.world.read_log()
        self.assertEqual(log.count("Log started: "), 1)
        self.assertEqual(log.count("[HUB][SYSTEM] startup"), 1)
        self.assertEqual(len(self.world.visible_windows(MAIN_TITLE)), 1)
        self.quit_hub(proc, window)

    def test_a_file_system_without_locks_still_runs_the_hub(self):
        # Every flock fails with ENOLCK there (as on NFS without its lock service): that is no other copy running.
        without_locks = os.path.join(os.environ.get("ORVEN_BIN_DIR", ""), "tests", "orven-test-without-locks")
        proc = self.world.start_hub(wrapper=[without_locks])
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the hub did not start (exit status %s)" % proc.poll())
        self.assertRegex(self.world.read_log(), r"\[HUB\]\[SYSTEM\] single-instance lock unavailable: .*hub-instance"
                                                 r"\.lock could not be locked \(No locks available\); running as the "
                                                 r"only copy")
        self.quit_hub(proc, window)

    def test_a_copy_without_the_lock_runs_no_recovery(self):
        # Left-overs that start-up recovery removes: a partial download without its record in the Vault, and the
        # staging folder of an interrupted sound pack install.
        part = os.path.join(self.world.data_root, "Vault", "orven-daw", "Daw.dmg.part")
        staging = os.path.join(self.world.env["XDG_DATA_HOME"], "ORVEN DAW", "Factory Content", "demo-pack",
                               "1.0.0.installing-0123456789abcdef0123456789abcdef")
        os.makedirs(os.path.dirname(part))
        with open(part, "wb") as f:
            f.write(b"half an installer")
        os.makedirs(staging)

        # Taking the lock fails for a reason other than another copy holding it (every flock fails with ENOLCK).
        without_locks = os.path.join(os.environ.get("ORVEN_BIN_DIR", ""), "tests", "orven-test-without-locks")
        proc = self.world.start_hub(wrapper=[without_locks])
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the hub did not start (exit status %s)" % proc.poll())
        self.assertIn("[HUB][SYSTEM] startup recovery skipped: the single-instance lock is not held",
                      self.world.read_log())
        self.assertTrue(os.path.exists(part), "recovery ran without the lock")
        self.assertTrue(os.path.isdir(staging), "recovery ran without the lock")
        self.quit_hub(proc, window)

        # The copy that holds the lock recovers, and says nothing of skipping it.
        proc, window = self.start_and_wait()
        self.assertTrue(wait_until(lambda: not os.path.exists(part) and not os.path.exists(staging), 10),
                        "the lock holder left the left-overs")
        self.assertEqual(self.world.read_log().count("startup recovery skipped"), 1)
        self.quit_hub(proc, window)

    def test_a_second_launch_hands_over_even_where_the_folders_cannot_be_built(self):
        # The data folder is reached through a symbolic link, so the hub builds none of its folders there (the
        # Runtime folder, where the instance lock lives, included).
        real = os.path.join(self.world.root, "real-share")
        os.makedirs(real)
        linked = os.path.join(self.world.root, "linked-share")
        os.symlink(real, linked)
        self.world.env["XDG_DATA_HOME"] = linked

        proc, window = self.start_and_wait()
        second = self.world.start_hub()
        self.assertEqual(second.wait(20), 0, "the second copy must exit")
        self.assertIsNone(proc.poll(), "the first copy keeps running")
        self.assertEqual(len(self.world.visible_windows(MAIN_TITLE)), 1)
        self.quit_hub(proc, window)

    def test_closing_the_window_quits_and_logs_shutdown(self):
        proc, window = self.start_and_wait()
        self.quit_hub(proc, window)

        log = self.world.read_log()
        self.assertTrue(log.rstrip().endswith("[HUB][SYSTEM] shutdown"), log[-200:])

        # A later start is a fresh first copy again: the lock went with the process.
        proc, window = self.start_and_wait()
        self.assertEqual(self.world.read_log().count("[HUB][SYSTEM] startup"), 2)
        self.quit_hub(proc, window)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
