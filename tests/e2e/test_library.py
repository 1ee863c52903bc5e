"""The library in the real window, in the network test world: the built-in catalogue, the demo DAW downloaded with
visible progress, installed, opened, reinstalled from the detail pane and deleted from the Vault; a failed download's
dialog, a cancelled download's silence, and the recovery notice after a promotion killed half-way.

Every click goes to the coordinates the hub's layout gives at its opening size (1100 x 720), and every step leaves a
screenshot in $ORVEN_SCREENS_DIR (library-*.png)."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from hubdriver import BIN_DIR, HubWindowTestCase, wait_until

MAIN_TITLE = "^ORVEN Hub$"
SOURCE_DIR = os.environ.get("ORVEN_SOURCE_DIR", "")
DEMO_DIR = os.path.join(BIN_DIR, "..", "demo")
DEMO_IMAGE = "ORVEN-DAW-13.0.0-mac-universal2.dmg"
WORLD = os.environ.get("ORVEN_TESTWORLD", "")
HUB_WWW = os.path.join(WORLD, "www", "hub.orven.example")
DOWNLOADS_WWW = os.path.join(WORLD, "www", "downloads.orven.example")
SCRIPTED_WWW = os.path.join(WORLD, "www", "scripted.orven.example")
SIGNING_KEY = os.environ.get("ORVEN_MANIFEST_SIGNING_KEY", "")

# The hub's geometry at 1100 x 720 (sidebar 160 wide, header 60, notice band 46, status bar 40).
COMMUNITY_TAB = (80, 101)
LIBRARY_TAB = (80, 135)
SETTINGS_TAB = (80, 170)
ABOUT_TAB = (80, 204)
CARD_BUTTON = (323, 478)        # first card's primary button, with or without the detail pane
CARD_BUTTON_FILL = (200, 470)   # a point of that button away from its caption
CARD_SURFACE = (323, 420)       # first card, below its status chip
CARD_CHIP = (195, 362)          # inside the first card's status chip
SECOND_CARD_BUTTON = (626, 478)
PANE_REINSTALL = (940, 618)     # detail pane: REINSTALL above the primary button when the product is installed
PANE_CANCEL = (1038, 618)       # detail pane: CANCEL right of the primary button while the product downloads
STATUS_PROGRESS = (940, 697)    # the start of the status bar's progress fill
CARD_BUTTON_RING = (192, 478)   # the first card's primary button, where its keyboard focus ring runs
PANE_EDGE = (780, 300)          # the detail pane's left border line at 1100 wide, the empty grid without the pane
STATUS_DETAIL = (600, 680, 338, 40)  # x, y, w, h: the status bar left of the progress bar, where the detail is
BORDER, BG_MAIN = "#3e3e3e", "#434343"

ORANGE, CYAN, AMBER, GREEN = "#f97316", "#00d4ff", "#ff9800", "#4caf50"
# A card's "More" button at its middle dot and 7 pixels below it (its background): the dot turns light under the
# pointer, and the background is raised while hovered and sunken while pressed.
MORE_DOT, MORE_HOVERED, MORE_PRESSED = "#f5f5f5", "#4a4a4a", "#393939"

QUIT_QUESTION = r"Quit ORVEN Hub\?"
WAITING_LOG = "[HUB][DOWNLOAD][WARN] id=orven-daw waiting for the server: no bytes for 5 s"


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class LibraryTest(HubWindowTestCase):
    @classmethod
    def missing_requirement(cls):
        return None if WORLD else "needs the network test world (tests/support/netns-run)"

    def setUp(self):
        for folder in (HUB_WWW, DOWNLOADS_WWW, SCRIPTED_WWW):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        self.serve_manifest(os.path.join(SOURCE_DIR, "resources", "FallbackManifest.json"))
        os.makedirs(os.path.join(DOWNLOADS_WWW, "downloads"))
        os.symlink(os.path.abspath(os.path.join(DEMO_DIR, DEMO_IMAGE)),
                   os.path.join(DOWNLOADS_WWW, "downloads", DEMO_IMAGE))
        super().setUp()
        self.step = 0

    # --- helpers ----------------------------------------------------------------------------------------------
    @staticmethod
    def serve_manifest(path_or_document):
        target = os.path.join(HUB_WWW, "manifest.json")
        if isinstance(path_or_document, dict):
            with open(target, "w") as f:
                json.dump(path_or_document, f)
        else:
            shutil.copyfile(path_or_document, target)
        # Signed as the vendor publishes it, with the demo key the build pinned.
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "sign-manifest"), "-s", SIGNING_KEY, target],
                       check=True, stderr=subprocess.DEVNULL)

    def shot(self, name):
        self.step += 1
        self.world.screenshot("library-%s-%02d-%s" % (self._testMethodName[5:], self.step, name))

    @property
    def vault_folder(self):
        return os.path.join(self.world.data_root, "Vault", "orven-daw")

    def start_in_library(self):
        proc = self.world.start_hub()
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the main window did not appear")
        # The refresh reached the vendor's server: the pill says Connected and downloads are offered.
        self.assertTrue(self.world.wait_for_log("[HUB][MANIFEST] source=cached+bundled"), self.world.read_log())
        self.shot("community")
        # The click needs a focused window, and what follows needs the library on the screen: the first card's
        # primary button drawn (orange to fetch or install, cyan to open).
        self.assertTrue(self.world.wait_for_focus(window), "the main window never got the focus")
        self.world.click(window, *LIBRARY_TAB)
        self.assertTrue(wait_until(lambda: self.world.window_pixel(window, *CARD_BUTTON_FILL) in (ORANGE, CYAN), 15,
                                   0.05), "the library did not show")
        return proc, window

    def pixel_becomes(self, window, point, colour, timeout=15.0):
        return wait_until(lambda: self.world.window_pixel(window, *point) == colour, timeout, 0.05)

    def wait_for_dialog(self, title, timeout=60.0):
        dialog = self.world.wait_for_window("^%s$" % title, timeout)
        self.assertIsNotNone(dialog, "no %r dialog; log:\n%s" % (title, self.world.read_log()[-2000:]))
        return dialog

    def answer(self, dialog, key):
        self.world.press(dialog, key)
        self.assertTrue(wait_until(lambda: dialog not in self.world.visible_windows("."), 10))

    def expect_no_leftover(self, window, name, page_tab):
        """The window as the screen shows it once a dialog has closed, against the same page painted afresh (another
        page shown, then this one again): no part of the dialog may be left behind. A few hundred pixels may differ
        where a scaled picture was repainted in pieces (a one-pixel seam); a left-over button alone is thousands."""
        time.sleep(0.5)
        shots = os.path.join(os.environ.get("ORVEN_SCREENS_DIR", self.world.root), "leftover")
        os.makedirs(shots, exist_ok=True)
        after, fresh = os.path.join(shots, name + "-after.png"), os.path.join(shots, name + "-fresh.png")
        subprocess.run(["import", "-window", str(window), after], env=self.world.env, check=True)
        other = SETTINGS_TAB if page_tab != SETTINGS_TAB else LIBRARY_TAB
        self.world.click(window, *other)
        time.sleep(0.5)
        self.world.click(window, *page_tab)
        time.sleep(0.8)
        subprocess.run(["import", "-window", str(window), fresh], env=self.world.env, check=True)
        result = subprocess.run(["compare", "-metric", "AE", after, fresh, "null:"], env=self.world.env,
                                capture_output=True, text=True)
        self.assertLess(float(result.stderr.split()[0]), 600, "pixels left behind by a closed dialog: " + name)

    def choose_card_menu_item(self, window, overflow, rows_from_bottom):
        """Opens a card's "More" menu and clicks an entry, counted from the menu's bottom: 22 pixels a row, 10 for
        the separator above "Delete from Vault", a 2-pixel border."""
        # The click is made of steps the screen confirms, so that none is sent before the hub can take it: the window
        # has the focus (back from a dialog), the button draws the pointer over it (the hub has the pointer's arrival
        # and nothing modal is in the way), then draws the press (the hub has the press), and only then is the button
        # let go, which opens the menu.
        self.assertTrue(self.world.wait_for_focus(window), "the main window did not get the focus back")
        x, y = overflow
        look = lambda: (self.world.window_pixel(window, x, y), self.world.window_pixel(window, x, y + 7))
        self.world.xdotool("mousemove", "--window", str(window), str(x), str(y))
        hovered = wait_until(lambda: look() == (MORE_DOT, MORE_HOVERED), 10, 0.02)
        if not hovered:
            self.shot("menu-not-hovered")
        self.assertTrue(hovered, "the More button did not show the pointer over it: %s" % (look(),))
        self.world.xdotool("mousedown", "1")
        pressed = wait_until(lambda: look() == (MORE_DOT, MORE_PRESSED), 10, 0.02)
        self.world.xdotool("mouseup", "1")
        if not pressed:
            self.shot("menu-not-pressed")
        self.assertTrue(pressed, "the More button did not show the press: %s" % (look(),))
        menu = self.world.wait_for_window("^menu$", 10)
        self.assertIsNotNone(menu, "the card's menu did not open")
        self.shot("menu")
        _, height = self.world.geometry_of(menu)
        y = height - 2 - 11 - 22 * rows_from_bottom - (10 if rows_from_bottom > 0 else 0)
        self.world.click(menu, 40, y, park=None)
        self.world.xdotool("mousemove", "--window", str(window), "600", "30")

    def read_text(self, window, name, box, psm=6):
        """The text in a box of the window, read back from a screenshot of it (kept as library-<name>.png)."""
        path = os.path.join(os.environ.get("ORVEN_SCREENS_DIR", "."), "library-%s.png" % name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-window", str(window), path], env=self.world.env, check=True)
        x, y, w, h = box
        # Light text on a dark bar: cut out, enlarged and inverted, tesseract reads it as print.
        prepared = path[:-4] + "-ocr.png"
        subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-resize", "400%",
                        "-colorspace", "Gray", "-negate", prepared], check=True)
        result = subprocess.run(["tesseract", prepared, "-", "--psm", str(psm)], capture_output=True, text=True)
        return result.stdout

    def quit(self, proc, window, confirm=False):
        """Closes the window; with `confirm`, the question asked while work runs is answered with Return (Quit)."""
        self.assertIsNone(proc.poll(), "the hub ended by itself; log:\n" + self.world.read_log()[-1500:])
        self.world.close_window(window)
        if confirm:
            self.world.press(self.wait_for_dialog(QUIT_QUESTION, 15), "Return")
        self.assertEqual(proc.wait(30), 0)

    def reinstall_from_details(self, window, name):
        """REINSTALL in the open details, through to the install's report (kept as a screenshot)."""
        installs = self.world.read_log().count("state=installing")
        self.world.click(window, *PANE_REINSTALL)
        self.assertTrue(self.world.wait_for_log("state=installing", 10, installs + 1))
        dialog = self.wait_for_dialog("Install Complete", 120)
        self.shot(name)
        self.answer(dialog, "Return")

    def serve_daw_from_scripted_server(self, mode, size):
        """The DAW's installer (random bytes: such a download is watched, never finished) served by the scripted
        server in a mode of its own; the server runs until the test ends."""
        with open(os.path.join(SOURCE_DIR, "resources", "FallbackManifest.json")) as f:
            document = json.load(f)
        os.makedirs(os.path.join(SCRIPTED_WWW, "downloads"))
        with open(os.path.join(SCRIPTED_WWW, "downloads", DEMO_IMAGE), "wb") as f:
            f.write(os.urandom(size))
        document["products"][0]["platforms"]["mac"]["url"] = ("https://scripted.orven.example/%s/downloads/%s" %
                                                               (mode, DEMO_IMAGE))
        self.serve_manifest(document)
        server = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests", "support", "testworld",
                                                                "scripted_server.py")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (server.terminate(), server.wait(10)))
        self.assertEqual(server.stdout.readline().strip(), "ready")

    def start_stalling_download(self):
        """The scripted server sends half of the DAW's installer and then nothing: the card's DOWNLOAD is clicked and
        the hub has said that it waits for the server. Returns (proc, window)."""
        self.serve_daw_from_scripted_server("stall", 4 << 20)
        proc, window = self.start_in_library()
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(self.world.wait_for_log("state=downloading", 10), self.world.read_log()[-800:])
        self.assertTrue(self.world.wait_for_log(WAITING_LOG, 30), self.world.read_log()[-1500:])
        return proc, window

    # --- tests ------------------------------------------------------------------------------------------------
    def test_settings_show_the_signed_catalogue_and_a_refusal_is_told_once(self):
        proc, window = self.start_in_library()
        self.assertIn("[HUB][MANIFEST] source=cached+bundled", self.world.read_log())
        self.world.click(window, *SETTINGS_TAB)
        time.sleep(0.5)
        self.shot("settings-signed-1100x720")
        self.world.xdotool("windowsize", str(window), "900", "600")
        time.sleep(1.0)
        self.shot("settings-signed-900x600")
        self.quit(proc, window)

        # The vendor's host now serves a manifest whose signature is gone: refused, the verified cache stays.
        os.remove(os.path.join(HUB_WWW, "manifest.json.minisig"))
        proc = self.world.start_hub()
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the main window did not appear")
        dialog = self.wait_for_dialog("Catalogue Not Verified")
        self.shot("refused-notice")
        self.answer(dialog, "Return")
        self.expect_no_leftover(window, "refused-notice", COMMUNITY_TAB)
        log = self.world.read_log()
        self.assertIn("[HUB][MANIFEST][WARN] remote manifest refused: no signature", log)
        self.world.click(window, *SETTINGS_TAB)
        time.sleep(0.5)
        self.shot("settings-after-refusal")
        self.quit(proc, window)

    def test_demo_daw_from_download_to_delete(self):
        proc, window = self.start_in_library()
        log = self.world.read_log()
        self.assertIn("[HUB][CATALOG] id=orven-daw offered=13.0.0 installed=none state=not-installed", log)
        self.assertEqual(self.world.window_pixel(window, *CARD_BUTTON_FILL), ORANGE, "DOWNLOAD is offered")
        self.shot("catalogue")

        # DOWNLOAD: the card and the status bar show the progress while it runs.
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(self.world.wait_for_log("state=downloading", 10))
        self.assertTrue(self.pixel_becomes(window, STATUS_PROGRESS, ORANGE), "no progress in the status bar")
        self.assertTrue(self.pixel_becomes(window, CARD_CHIP, AMBER), "the card's chip shows the download")
        self.shot("downloading")

        self.assertTrue(self.world.wait_for_log("installed=none state=cached", 120), self.world.read_log()[-2000:])
        self.assertTrue(self.pixel_becomes(window, CARD_BUTTON_FILL, ORANGE))
        self.assertNotEqual(self.world.window_pixel(window, *STATUS_PROGRESS), ORANGE, "progress cleared")
        self.assertTrue(os.path.isfile(os.path.join(self.vault_folder, DEMO_IMAGE)))
        self.shot("cached")

        # INSTALL into ~/Applications, with the install's report.
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(self.world.wait_for_log("state=installing", 10))
        dialog = self.wait_for_dialog("Install Complete", 120)
        self.shot("installed-dialog")
        self.answer(dialog, "Return")
        bundle = os.path.join(self.world.home, "Applications", "ORVEN DAW.app")
        self.assertTrue(os.path.isdir(bundle))
        self.assertIn("[HUB][CATALOG] id=orven-daw offered=13.0.0 installed=13.0.0 state=installed",
                      self.world.read_log())
        self.assertTrue(self.pixel_becomes(window, CARD_BUTTON_FILL, CYAN), "Open is offered")
        self.assertTrue(self.pixel_becomes(window, CARD_CHIP, GREEN))
        self.shot("installed")

        # Open starts the DAW's own program, which notes its launch.
        launches = os.path.join(self.world.env["XDG_STATE_HOME"], "ORVEN DAW", "launches.log")
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(wait_until(lambda: os.path.isfile(launches), 15), "the DAW did not start")
        with open(launches) as f:
            self.assertIn("ORVEN DAW 13.0.0 opened", f.read())

        # REINSTALL from the detail pane puts the Vault copy in place again.
        self.world.click(window, *CARD_SURFACE)
        time.sleep(0.5)
        self.shot("detail")
        self.reinstall_from_details(window, "reinstalled-dialog")

        # Verify Installation from the card's menu: every installed file checked, one sentence, the list in the log.
        card_overflow = (443, 142)  # the first card's "More" button, two columns beside the pane
        self.choose_card_menu_item(window, card_overflow, 2)
        dialog = self.wait_for_dialog("Verify Installation", 60)
        self.shot("verify-result")
        self.answer(dialog, "Return")
        self.assertRegex(self.world.read_log(),
                         r"\[HUB\]\[VERIFY\] id=orven-daw against its record: All [0-9,]+ files are intact\.")

        # Uninstall… asks first, naming what goes and what stays; Escape keeps the install.
        self.choose_card_menu_item(window, card_overflow, 1)
        dialog = self.wait_for_dialog("Uninstall ORVEN DAW", 10)
        self.shot("uninstall-question")
        self.answer(dialog, "Escape")
        time.sleep(0.5)
        self.assertTrue(os.path.isdir(bundle), "declined, yet uninstalled")

        # Delete from Vault: asked first. Escape keeps the copy; Return deletes it.
        self.choose_card_menu_item(window, card_overflow, 0)
        dialog = self.wait_for_dialog("Delete from Vault", 10)
        self.shot("delete-question")
        self.answer(dialog, "Escape")
        time.sleep(0.5)
        self.assertTrue(os.path.isfile(os.path.join(self.vault_folder, DEMO_IMAGE)), "declined, yet deleted")

        self.choose_card_menu_item(window, card_overflow, 0)
        dialog = self.wait_for_dialog("Delete from Vault", 10)
        self.answer(dialog, "Return")
        self.assertTrue(wait_until(lambda: not os.path.exists(self.vault_folder), 10), "confirmed, yet kept")
        self.assertTrue(os.path.isdir(bundle), "the installed copy stays")
        time.sleep(0.5)
        self.assertEqual(self.world.window_pixel(window, *CARD_BUTTON_FILL), CYAN, "still installed: Open")
        self.shot("deleted-from-vault")

        # No dead end: the details offer DOWNLOAD INSTALLER in REINSTALL's place; once it is in the Vault, REINSTALL
        # works with the vendor's server gone.
        downloads = self.world.read_log().count("state=downloading")
        self.world.click(window, *PANE_REINSTALL)
        self.assertTrue(self.world.wait_for_log("state=downloading", 10, downloads + 1), self.world.read_log()[-800:])
        self.assertTrue(wait_until(lambda: os.path.isfile(os.path.join(self.vault_folder, DEMO_IMAGE)), 120),
                        self.world.read_log()[-1500:])
        # The download's end clears the status bar's progress and puts REINSTALL back in the same step.
        self.assertTrue(wait_until(lambda: self.world.window_pixel(window, *STATUS_PROGRESS) != ORANGE, 30, 0.05))
        self.shot("installer-downloaded")
        shutil.rmtree(os.path.join(DOWNLOADS_WWW, "downloads"))
        self.reinstall_from_details(window, "reinstalled-offline")

        self.assertEqual(self.world.visible_windows("^(Download Failed|Install Failed|Open Failed)$"), [])
        self.quit(proc, window)

    def test_an_update_downloads_then_installs_from_the_vault(self):
        # An older DAW is installed (a bundle whose Info.plist says 12.0.0); the catalogue offers 13.0.0.
        contents = os.path.join(self.world.home, "Applications", "ORVEN DAW.app", "Contents")
        os.makedirs(os.path.join(contents, "MacOS"))
        with open(os.path.join(contents, "Info.plist"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    '<key>CFBundleIdentifier</key><string>com.orvendaw.app</string>'
                    '<key>CFBundleShortVersionString</key><string>12.0.0</string>'
                    '<key>CFBundleVersion</key><string>12.0.0</string></dict></plist>\n')
        proc, window = self.start_in_library()
        update = "[HUB][CATALOG] id=orven-daw offered=13.0.0 installed=12.0.0 state=update-available"
        self.assertTrue(self.world.wait_for_log(update, 10), self.world.read_log()[-1500:])
        self.assertEqual(self.world.window_pixel(window, *CARD_BUTTON_FILL), ORANGE, "UPDATE is offered")
        self.shot("update-offered")

        # UPDATE with nothing in the Vault downloads the newer installer; the card still says UPDATE after it.
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(self.world.wait_for_log("state=downloading", 10))
        updates = self.world.read_log().count(update)
        self.assertTrue(self.world.wait_for_log(update, 120, updates + 1), self.world.read_log()[-2000:])
        self.assertTrue(os.path.isfile(os.path.join(self.vault_folder, DEMO_IMAGE)))
        self.assertTrue(self.pixel_becomes(window, CARD_BUTTON_FILL, ORANGE))
        self.shot("update-vaulted")

        # Now UPDATE installs what the Vault holds: no second download.
        downloads = self.world.read_log().count("state=downloading")
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(self.world.wait_for_log("state=installing", 10), self.world.read_log()[-1500:])
        dialog = self.wait_for_dialog("Install Complete", 120)
        self.answer(dialog, "Return")
        self.assertEqual(self.world.read_log().count("state=downloading"), downloads, "downloaded again")
        self.assertIn("[HUB][CATALOG] id=orven-daw offered=13.0.0 installed=13.0.0 state=installed",
                      self.world.read_log())
        self.assertTrue(self.pixel_becomes(window, CARD_BUTTON_FILL, CYAN), "the card reads Open")
        self.shot("updated")
        self.quit(proc, window)

    def test_the_library_from_the_keyboard(self):
        proc, window = self.start_in_library()
        self.assertEqual(self.world.window_pixel(window, *CARD_BUTTON_RING), ORANGE)

        # Tab from nowhere: the sidebar's tabs, the library, the first card, then its button, ringed in cyan.
        for _ in range(12):
            self.world.press(window, "Tab")
            if wait_until(lambda: self.world.window_pixel(window, *CARD_BUTTON_RING) == CYAN, 0.6, 0.1):
                break
        self.shot("button-focused")
        self.assertEqual(self.world.window_pixel(window, *CARD_BUTTON_RING), CYAN, "Tab never reached the button")

        # Return presses it: DOWNLOAD.
        self.world.press(window, "Return")
        self.assertTrue(self.world.wait_for_log("state=downloading", 10), self.world.read_log()[-1500:])
        self.assertTrue(self.world.wait_for_log("installed=none state=cached", 120), self.world.read_log()[-2000:])

        # The button was disabled while it ran, so the focus moved to its card: Return there opens the details,
        # and Escape closes them again.
        self.world.press(window, "Return")
        self.assertTrue(self.pixel_becomes(window, PANE_EDGE, BORDER, 5), "Return did not open the details")
        self.shot("details-from-the-keyboard")
        self.world.press(window, "Escape")
        self.assertTrue(self.pixel_becomes(window, PANE_EDGE, BG_MAIN, 5), "Escape did not close the details")
        self.shot("details-closed")

        # Space presses a button too: Tab on to the card's INSTALL and press it.
        self.world.press(window, "Tab")
        self.assertTrue(wait_until(lambda: self.world.window_pixel(window, *CARD_BUTTON_RING) == CYAN, 3))
        self.world.press(window, "space")
        self.assertTrue(self.world.wait_for_log("state=installing", 10), self.world.read_log()[-1500:])
        dialog = self.wait_for_dialog("Install Complete", 120)
        self.answer(dialog, "Escape")
        self.quit(proc, window)

    def test_a_running_download_says_how_far_and_how_long(self):
        # The DAW comes from the scripted server, slowly (64 KiB every 50 ms): long enough to read the detail.
        self.serve_daw_from_scripted_server("slow", 40 << 20)
        proc, window = self.start_in_library()
        self.world.click(window, *CARD_BUTTON)
        self.assertTrue(self.world.wait_for_log("state=downloading", 10))
        progress = self.pixel_becomes(window, STATUS_PROGRESS, ORANGE)
        self.shot("download-started")
        self.assertTrue(progress, "no progress in the status bar")

        # Once the speed has been steady for a few seconds: bytes of the whole, the speed and the time left.
        time.sleep(5)
        text = self.read_text(window, "download-detail", STATUS_DETAIL)
        self.shot("download-detail")
        self.assertRegex(text, r"MB of 40\.0 MB", text)
        self.assertRegex(text, r"[KM]B/s", text)
        self.assertRegex(text, r"about \d+ (s|min) left", text)
        self.quit(proc, window, confirm=True)

    def test_views_at_the_opening_and_the_smallest_size(self):
        proc, window = self.start_in_library()
        for width, height in ((1100, 720), (900, 600)):
            size = "%dx%d" % (width, height)
            self.world.xdotool("windowsize", "--sync", str(window), str(width), str(height))
            time.sleep(0.8)
            self.assertEqual(self.world.geometry_of(window), (width, height))
            self.world.click(window, 80, 135)  # LIBRARY
            time.sleep(0.5)
            self.shot("library-" + size)
            # The card's surface opens the details beside the grid.
            self.world.click(window, 323, 420)
            time.sleep(0.5)
            self.shot("details-" + size)
            self.world.press(window, "Escape")
            time.sleep(0.3)

            # The about page: every link and the legal notice readable, the notice clear of the links (it scrolls
            # into view on a low window).
            self.world.click(window, 80, 205)  # ABOUT
            time.sleep(0.5)
            self.shot("about-" + size)
            about = self.read_text(window, "about-" + size, (160, 106 + 380, width - 160, height - 146 - 380))
            for words in ("Visit Website", "Apply to Join"):
                self.assertIn(words, about, about)
            if height < 720:
                self.world.xdotool("mousemove", "--window", str(window), str(width // 2), str(height // 2))
                self.world.xdotool("click", "5", "5", "5")
                time.sleep(0.5)
                self.shot("about-scrolled-" + size)
                about = self.read_text(window, "about-scrolled-" + size,
                                       (160, 106 + 300, width - 160, height - 146 - 300))
            self.assertIn("trademarks", about, about)
            self.assertIn("Apply to Join", about, about)

            # Right after a screenshot the first click may only give the window its focus back: click until the
            # page title says SETTINGS.
            for _ in range(3):
                self.world.xdotool("mousemove", "--window", str(window), "80", "170", check=True)  # SETTINGS
                time.sleep(0.3)
                self.world.xdotool("click", "1", check=True)
                time.sleep(0.5)
                if "SETTINGS" in self.read_text(window, "settings-title-" + size, (160, 0, 300, 60)):
                    break
            self.shot("settings-" + size)
            if height >= 720:  # on the smallest window the switch is below the fold, the page scrolls to it
                settings = self.read_text(window, "settings-" + size, (160, 106, width - 160, height - 146), psm=11)
                self.assertIn("Desktop Notifications", settings, settings)
        self.quit(proc, window)

    def test_a_download_that_finishes_behind_other_windows_is_announced(self):
        # A private session bus with a stand-in notification service that clicks every notice it gets.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        self.world.env["DBUS_SESSION_BUS_ADDRESS"] = address
        notices = os.path.join(self.world.root, "notices.jsonl")
        stub = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "support",
                                                                  "notification-stub.py"), notices, "--invoke"],
                                env=self.world.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        other = None
        try:
            self.assertEqual(stub.stdout.readline().strip(), "ready")

            # Two copies of the DAW's catalogue entry, each a small installer sent slowly (about three seconds).
            with open(os.path.join(SOURCE_DIR, "resources", "FallbackManifest.json")) as f:
                document = json.load(f)
            os.makedirs(os.path.join(SCRIPTED_WWW, "downloads"))
            data = os.urandom(3 << 20)
            for name in ("a.dmg", "b.dmg"):
                with open(os.path.join(SCRIPTED_WWW, "downloads", name), "wb") as f:
                    f.write(data)
            daw = document["products"][0]
            daw["platforms"]["mac"] = {"url": "https://scripted.orven.example/slow/downloads/a.dmg",
                                       "sha256": hashlib.sha256(data).hexdigest(), "sizeBytes": len(data)}
            second = json.loads(json.dumps(daw))
            second.update({"id": "orven-daw-beta", "name": "ORVEN DAW Beta"})
            second["platforms"]["mac"]["url"] = "https://scripted.orven.example/slow/downloads/b.dmg"
            document["products"].append(second)
            self.serve_manifest(document)

            server = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests", "support", "testworld",
                                                                    "scripted_server.py")],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                self.assertEqual(server.stdout.readline().strip(), "ready")
                proc, window = self.start_in_library()

                # With the hub the active window: no notice.
                self.world.click(window, *CARD_BUTTON)
                self.assertTrue(self.world.wait_for_log("id=orven-daw offered=13.0.0 installed=none state=cached",
                                                        60), self.world.read_log()[-1500:])
                time.sleep(1)
                self.assertFalse(os.path.exists(notices), "a notice while the hub was in front")

                # Behind another window: one notice, with the hub's icon and the product's name.
                self.world.click(window, *SECOND_CARD_BUTTON)
                self.assertTrue(self.world.wait_for_log("id=orven-daw-beta offered=13.0.0 installed=none "
                                                        "state=downloading", 10))
                other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "in front of the hub"],
                                         env=self.world.env)
                front = self.world.wait_for_window("^xmessage$", 10)
                self.world.xdotool("windowactivate", "--sync", str(front))
                self.shot("behind-another-window")
                self.assertTrue(self.world.wait_for_log("id=orven-daw-beta offered=13.0.0 installed=none "
                                                        "state=cached", 60), self.world.read_log()[-1500:])
                self.assertTrue(wait_until(lambda: os.path.exists(notices), 10), "no notice")
                time.sleep(1)
                with open(notices) as f:
                    sent = [json.loads(line) for line in f]
                self.assertEqual(len(sent), 1, sent)
                self.assertEqual(sent[0]["summary"], "ORVEN DAW Beta downloaded")
                self.assertEqual(sent[0]["icon"], "example.orven.Hub")
                self.assertEqual(sent[0]["hints"].get("desktop-entry"), "example.orven.Hub")
                self.assertIn("default", sent[0]["actions"])

                # The stand-in clicks it: the hub comes to the front.
                self.assertTrue(wait_until(lambda: self.world.xdotool("getactivewindow") == str(window), 10),
                                "activating the notice did not raise the hub")
                self.shot("raised-by-the-notice")
                self.quit(proc, window)
            finally:
                server.terminate()
                server.wait(10)
        finally:
            if other is not None:
                other.terminate()
                other.wait(5)
            stub.terminate()
            stub.wait(5)
            bus.terminate()
            bus.wait(5)

    def test_without_a_typeface_the_hub_says_so_once(self):
        # Every font directory the hub looks in, emptied for this test's mount namespace alone.
        empty = os.path.join(self.world.root, "no-fonts")
        os.makedirs(empty)
        hidden = [d for d in ("/usr/share/fonts", "/usr/local/share/fonts") if os.path.isdir(d)]
        for folder in hidden:
            subprocess.run(["mount", "--bind", empty, folder], check=True)
        try:
            proc = self.world.start_hub()
            window = self.world.wait_for_window(MAIN_TITLE)
            self.assertIsNotNone(window, "the main window did not appear")
            self.assertTrue(self.world.wait_for_log("[HUB][SYSTEM] first paint", 20))
            self.shot("no-typeface")
            warning = "[HUB][SYSTEM][WARN] no typeface found: the window cannot draw text."
            self.assertEqual(self.world.read_log().count(warning), 1, self.world.read_log())
            self.quit(proc, window)
        finally:
            for folder in hidden:
                subprocess.run(["umount", folder], check=True)

        # With the fonts back, not a word of it.
        proc, window = self.start_in_library()
        self.assertEqual(self.world.read_log().count("no typeface found"), 1, "only the first start warned")
        self.quit(proc, window)

    def test_failed_and_cancelled_downloads(self):
        # The server's catalogue: the DAW's installer stalls half-way, another product's answers 503.
        with open(os.path.join(SOURCE_DIR, "resources", "FallbackManifest.json")) as f:
            document = json.load(f)
        daw = document["products"][0]
        # The stalling server sends half of what it announces and then nothing: any bytes will do.
        os.makedirs(os.path.join(SCRIPTED_WWW, "downloads"))
        with open(os.path.join(SCRIPTED_WWW, "downloads", DEMO_IMAGE), "wb") as f:
            f.write(os.urandom(4 << 20))
        daw["platforms"]["mac"]["url"] = "https://scripted.orven.example/stall/downloads/" + DEMO_IMAGE
        broken = json.loads(json.dumps(daw))
        broken.update({"id": "orven-broken", "name": "ORVEN Broken", "releaseNotes": []})
        broken["platforms"] = {"mac": {"url": "https://downloads.orven.example/status/503",
                                       "sha256": "0" * 64, "sizeBytes": 1000}}
        document["products"].append(broken)
        self.serve_manifest(document)

        server = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests", "support", "testworld",
                                                                "scripted_server.py")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            self.assertEqual(server.stdout.readline().strip(), "ready")
            proc, window = self.start_in_library()
            self.shot("catalogue")

            # The failing one: its dialog names the product and the reason.
            self.world.click(window, *SECOND_CARD_BUTTON)
            dialog = self.wait_for_dialog("Download Failed", 60)
            self.shot("failed-dialog")
            self.answer(dialog, "Return")
            self.assertIn("[HUB][CATALOG] id=orven-broken offered=13.0.0 installed=none state=not-installed",
                          self.world.read_log())

            # The stalled one, cancelled from its card's menu: no dialog, the card offers DOWNLOAD again.
            # Right after a dialog closes the window manager may take the first click to give focus back; a second
            # click is harmless (the button is disabled once the download runs).
            downloading = "id=orven-daw offered=13.0.0 installed=none state=downloading"
            self.world.click(window, *CARD_BUTTON)
            if not self.world.wait_for_log(downloading, 5):
                self.world.click(window, *CARD_BUTTON)
            self.assertTrue(self.world.wait_for_log(downloading), self.world.read_log()[-800:])
            stalled = self.pixel_becomes(window, CARD_CHIP, AMBER)
            self.shot("stalled")
            self.assertTrue(stalled, self.world.read_log()[-800:])
            back = "id=orven-daw offered=13.0.0 installed=none state=not-installed"
            before = self.world.read_log().count(back)
            # "Cancel Download" sits just above the separator and the (disabled) "Delete from Vault".
            self.choose_card_menu_item(window, (451, 142), 1)
            self.assertTrue(self.world.wait_for_log(back, 15, before + 1), self.world.read_log()[-1500:])
            time.sleep(2)
            self.assertEqual(self.world.visible_windows("^Download Failed$"), [], "a cancel is not a failure")
            self.assertEqual(self.world.window_pixel(window, *CARD_BUTTON_FILL), ORANGE)
            self.shot("cancelled")
            self.quit(proc, window)
        finally:
            server.terminate()
            server.wait(10)

    def test_a_silent_server_is_waited_for_and_the_download_cancelled_from_its_details(self):
        proc, window = self.start_stalling_download()

        # No bytes for five seconds: the status bar reads 0 B/s and says it waits, with no time left.
        text = self.read_text(window, "waiting-detail", STATUS_DETAIL)
        self.shot("waiting")
        self.assertRegex(text, r"aiting for the server", text)
        self.assertRegex(text, r"0 B/s", text)
        self.assertNotRegex(text, r"left", text)

        # The details offer CANCEL beside the progress; it stops the download without a failure's dialog.
        self.world.click(window, *CARD_SURFACE)
        self.assertTrue(self.pixel_becomes(window, PANE_EDGE, BORDER, 5), "the details did not open")
        self.shot("details-while-waiting")
        self.world.click(window, *PANE_CANCEL)
        self.assertTrue(self.world.wait_for_log("[HUB][DOWNLOAD] id=orven-daw cancelled", 15),
                        self.world.read_log()[-1500:])
        self.assertTrue(self.pixel_becomes(window, CARD_BUTTON_FILL, ORANGE), "the card offers DOWNLOAD again")
        self.assertEqual(self.world.visible_windows("^Download Failed$"), [], "a cancel is not a failure")
        self.shot("cancelled-from-details")
        self.quit(proc, window)

    def test_quitting_during_a_download_asks_first_and_ends_at_once(self):
        proc, window = self.start_stalling_download()

        # Closing the window asks; Escape keeps the hub and its download.
        self.world.close_window(window)
        dialog = self.wait_for_dialog(QUIT_QUESTION, 15)
        self.shot("quit-question")
        self.answer(dialog, "Escape")
        self.assertIsNone(proc.poll(), "Cancel kept the hub running")
        self.assertNotIn("[HUB][SYSTEM] quit while work was running", self.world.read_log())

        # Return quits: with the server still silent, the process is gone within two seconds.
        self.world.close_window(window)
        dialog = self.wait_for_dialog(QUIT_QUESTION, 15)
        self.world.press(dialog, "Return")
        pressed = time.monotonic()
        self.assertEqual(proc.wait(10), 0)
        elapsed = time.monotonic() - pressed
        print("quit with a silent server took %.2f s" % elapsed)
        self.assertLess(elapsed, 2.0, self.world.read_log()[-1500:])
        log = self.world.read_log()
        self.assertIn("[HUB][SYSTEM] quit while work was running: A download is in progress", log)
        # What had arrived is kept for the next download to continue from.
        parts = [name for _, _, names in os.walk(os.path.join(self.world.data_root, "Vault"))
                 for name in names if name.endswith(".part")]
        self.assertTrue(parts, "no partial download kept")

    def test_a_newer_hub_named_by_the_catalogue_is_said_in_the_status_bar_and_on_about(self):
        with open(os.path.join(SOURCE_DIR, "resources", "FallbackManifest.json")) as f:
            document = json.load(f)
        document["hub"] = {"latestVersion": "99.0.0"}
        self.serve_manifest(document)
        proc, window = self.start_in_library()
        self.assertTrue(self.world.wait_for_log("[HUB][SYSTEM] a newer hub is available: 99.0.0", 20),
                        self.world.read_log()[-800:])
        status = self.read_text(window, "newer-hub-status", (160, 680, 940, 40)).lower()
        self.assertIn("orven hub 99.0.0 is available", status)

        self.world.click(window, *ABOUT_TAB)
        time.sleep(0.5)
        about = self.read_text(window, "newer-hub-about", (160, 60, 940, 110)).lower()
        self.assertIn("orven hub 99.0.0 is available", about)
        self.assertIn("software updater", about)
        self.quit(proc, window)

    def test_recovery_notice_after_a_killed_promotion(self):
        # Two small installers of the DAW: the first is vaulted whole, the second's promotion is killed at the
        # first moment that leaves a record snapshot without its journal.
        payloads = {}
        for version, seed in (("12.0.0", b"one"), ("13.0.0", b"two")):
            data = hashlib.sha256(seed).digest() * 4096
            name = "Daw-%s.dmg" % version
            with open(os.path.join(DOWNLOADS_WWW, "downloads", name), "wb") as f:
                f.write(data)
            payloads[version] = ["orven-daw", version, "https://downloads.orven.example/downloads/" + name,
                                 hashlib.sha256(data).hexdigest(), str(len(data))]

        helper = os.path.join(BIN_DIR, "tests", "orven-download-crash-helper")
        self.assertTrue(os.path.isfile(helper), "build orven-download-crash-helper first")

        def run_helper(version, stop_at):
            proc = subprocess.Popen([helper] + payloads[version] + [str(stop_at)], env=self.world.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            lines = []
            for line in proc.stdout:
                lines.append(line.strip())
                if stop_at and line.startswith("point %d " % stop_at):
                    proc.send_signal(signal.SIGKILL)
                    break
            proc.wait(60)
            return lines

        def left_journal():
            for name in os.listdir(self.vault_folder):
                if name.startswith(".orven-promotion-") and name.endswith(".json") and "_temp" not in name:
                    return name
            return None

        run_helper("12.0.0", 0)
        kept = os.path.join(self.world.root, "vault-v1")
        shutil.copytree(self.vault_folder, kept)
        points = [line for line in run_helper("13.0.0", 0) if line.startswith("point ")]
        self.assertTrue(points)
        journal = None
        for point in range(1, len(points) + 1):
            shutil.rmtree(self.vault_folder)
            shutil.copytree(kept, self.vault_folder)
            run_helper("13.0.0", point)
            journal = left_journal()
            if journal:
                break
        self.assertIsNotNone(journal, "no kill point left a journal behind: %s" % points)

        # A kill on its own is recovered without a word; one whose journal was then torn (a disk that lost the
        # journal's last write) cannot be replayed, so recovery keeps it and tells the user.
        with open(os.path.join(self.vault_folder, journal), "w") as f:
            f.write('{"schema": "orven.promotion.v1", "state": ')

        proc = self.world.start_hub()
        dialog = self.wait_for_dialog("ORVEN Hub Recovery Notice", 30)
        window = self.world.wait_for_window(MAIN_TITLE)
        self.shot("notice")
        self.assertIn("[VAULT RECOVERY] Invalid promotion journal retained: ", self.world.read_log())
        self.answer(dialog, "Return")
        self.world.click(window, *LIBRARY_TAB)
        time.sleep(0.5)
        self.shot("library-after-notice")
        self.quit(proc, window)

        # Shown once per start-up that found something: a clean start says nothing.
        shutil.rmtree(self.vault_folder)
        shutil.copytree(kept, self.vault_folder)
        lines = self.world.read_log().count("[HUB][CATALOG]")
        proc = self.world.start_hub()
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertTrue(self.world.wait_for_log("[HUB][CATALOG]", 10, lines + 2))
        time.sleep(1.5)
        self.assertEqual(self.world.visible_windows("^ORVEN Hub Recovery Notice$"), [])
        self.quit(proc, window)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
