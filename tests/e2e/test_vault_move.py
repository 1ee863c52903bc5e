"""The Vault moved in the real window under Xvfb: Settings -> Change... -> a folder on another drive (a tmpfs mounted in
this test's private mount namespace), with screenshots of the settings page and the status bar while the move runs
and after it. Runs as root inside tests/support/netns-run."""
import hashlib
import json
import os
import subprocess
import time
import unittest

from hubdriver import HubWindowTestCase, wait_until

MAIN_TITLE = "^ORVEN Hub$"
SETTINGS_TAB = (80, 170)
CHANGE_VAULT = (603, 506)   # the settings page's Change... at the window's opening size
CHOOSER_TITLE = "Choose a folder for the Vault"
INSTALLER_SIZE = 1536 * 1024 * 1024  # big enough to watch the copy


class VaultMoveTest(HubWindowTestCase):
    @classmethod
    def missing_requirement(cls):
        if os.geteuid() != 0 or not os.environ.get("ORVEN_TESTWORLD"):
            return "needs root in the test's own mount namespace (tests/support/netns-run)"
        return None

    def screen_click(self, x, y):
        self.world.xdotool("mousemove", "--sync", str(x), str(y), check=True)
        self.world.xdotool("click", "1", check=True)

    def vault_a_product(self):
        folder = os.path.join(self.world.data_root, "Vault", "orven-daw")
        os.makedirs(folder)
        installer = os.path.join(folder, "Daw.dmg")
        with open(installer, "wb") as f:
            f.truncate(INSTALLER_SIZE)
        digest = hashlib.sha256()
        chunk = bytes(8 * 1024 * 1024)
        for _ in range(INSTALLER_SIZE // len(chunk)):
            digest.update(chunk)
        record = {"id": "orven-daw", "name": "ORVEN DAW", "vendor": "ORVEN", "version": "13.0.0",
                  "description": "", "category": "DAW", "platform": "mac", "fileName": "Daw.dmg",
                  "sizeBytes": INSTALLER_SIZE, "downloadedAt": "2026-12-13T12:00:00.000+00:00",
                  "sha256": digest.hexdigest(), "url": "https://downloads.orven.example/Daw.dmg",
                  "installType": "application"}
        with open(os.path.join(folder, "vault.json"), "w") as f:
            json.dump(record, f)

    def mount_drive(self):
        drive = os.path.join(self.world.root, "drive")
        os.makedirs(drive)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4g", "tmpfs", drive], check=True)
        self.addCleanup(lambda: subprocess.run(["umount", "-l", drive]))
        target = os.path.join(drive, "Vault")
        os.makedirs(target)
        os.chmod(target, 0o755)  # the hub takes only a folder no one else can write to, whatever the umask
        return target

    def test_change_moves_the_vault_to_another_drive(self):
        self.vault_a_product()
        target = self.mount_drive()
        self.world.start_hub()
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the main window did not appear")
        self.world.click(window, *SETTINGS_TAB)
        time.sleep(0.5)
        self.world.screenshot("vault-move-01-settings-before")

        self.world.click(window, *CHANGE_VAULT)
        chooser = self.world.wait_for_window(CHOOSER_TITLE)
        self.assertIsNotNone(chooser, "the folder chooser did not open")
        # JUCE's own chooser, centred on the screen: its file box and its Open button, in screen coordinates. Keys
        # typed before the chooser has the focus can land in its file list, and Return then takes the folder it
        # opened in (which the hub refuses: it holds the Vault); so each try waits for the focus, and a chooser
        # closed by such a refusal is opened again.
        moving = False
        for attempt in range(3):
            if attempt > 0 and self.world.wait_for_window(CHOOSER_TITLE, 2) is None:
                self.world.click(window, *CHANGE_VAULT)
                chooser = self.world.wait_for_window(CHOOSER_TITLE)
                self.assertIsNotNone(chooser, "the folder chooser did not open again")
            self.assertTrue(self.world.wait_for_focus(chooser), "the folder chooser never had the focus")
            self.screen_click(714, 656)
            self.world.xdotool("key", "ctrl+a")
            self.world.xdotool("type", "--delay", "20", target)
            self.world.xdotool("key", "Return")
            time.sleep(0.5)
            if attempt == 0:
                self.world.screenshot("vault-move-02-chooser")
            if self.world.wait_for_window(CHOOSER_TITLE, 1) is not None:
                self.screen_click(947, 696)
            moving = wait_until(lambda: "[HUB][VAULT] move started" in self.world.read_log(), 5)
            if moving:
                break

        # While the move runs: the page and the status bar.
        self.assertTrue(moving, self.world.read_log()[-2000:])
        time.sleep(0.3)
        self.world.screenshot("vault-move-03-during")
        self.assertTrue(self.world.wait_for_log("[HUB][VAULT] move finished", 120), self.world.read_log()[-2000:])
        time.sleep(0.5)
        self.world.screenshot("vault-move-04-after")

        with open(os.path.join(self.world.data_root, "settings.json")) as f:
            self.assertEqual(json.load(f)["vaultDirectory"], target)
        self.assertTrue(os.path.isfile(os.path.join(target, "orven-daw", "Daw.dmg")))
        self.assertFalse(os.path.exists(os.path.join(self.world.data_root, "Vault", "orven-daw")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
