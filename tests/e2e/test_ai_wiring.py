"""The AI services and the secondary pages in the real window, on a private Secret Service (keyring-run): the broker
answers orven-broker-client while the hub runs, saves a preview draft into the creator's folder, and is gone
(descriptor and FIFOs) once the window is closed; the community, settings and about pages are shown and kept as
screenshots in $ORVEN_SCREENS_DIR (ai-*.png)."""
import json
import os
import subprocess
import unittest
import wave

from hubdriver import BIN_DIR, HubWindowTestCase, wait_until

MAIN_TITLE = "^ORVEN Hub$"
SETTINGS_TAB = (80, 170)
ABOUT_TAB = (80, 205)
KEY_FIELD = (630, 166)     # the settings page's key field, at the window's opening size
SAVE_KEY = (495, 204)
TEST_KEY = "sk-e2eTEST" + "0123456789abcdefghij" * 2
JOB_ID = "5eed0e2e00000000000000000000a11d"


class AiWiringTest(HubWindowTestCase):
    @classmethod
    def missing_requirement(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            return "needs a private Secret Service (tests/support/keyring-run)"
        return None

    def broker(self, *args):
        result = subprocess.run([os.path.join(BIN_DIR, "orven-broker-client"), *args], env=self.world.env,
                                capture_output=True, text=True, timeout=60)
        try:
            return result.returncode, json.loads(result.stdout)
        except ValueError:
            self.fail("no JSON from the broker client (%d): %s %s" % (result.returncode, result.stdout,
                                                                      result.stderr))

    @property
    def descriptor(self):
        return os.path.join(self.world.data_root, "Runtime", "ai-broker.json")

    def broker_fifos(self):
        with open(self.descriptor) as f:
            name = json.load(f)["pipeName"]
        return ["/tmp/%s_in" % name, "/tmp/%s_out" % name]

    def job_document(self):
        wav_path = os.path.join(self.world.root, "song.wav")
        with wave.open(wav_path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(1)
            w.setframerate(8000)
            w.writeframes(bytes(128 + i % 32 for i in range(8000 * 61 // 2)))
        job = {"schemaVersion": 1, "jobId": JOB_ID, "sourcePath": wav_path, "title": "First Light",
               "description": "Rendered in the window test.", "genre": "Test", "visibility": "private",
               "rightsConfirmed": True, "rightsConfirmedAt": "2026-03-01T10:00:00.000+00:00",
               "origin": "orven-daw-render-complete", "previewStartSeconds": 0, "previewDurationSeconds": 30,
               "tags": ["demo"], "coverArtPath": "", "fullReleaseUrl": ""}
        path = os.path.join(self.world.root, "job.json")
        with open(path, "w") as f:
            json.dump(job, f)
        return path

    def test_broker_answers_while_the_hub_runs_and_goes_with_the_window(self):
        proc = self.world.start_hub()
        window = self.world.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "the main window did not appear")
        self.assertTrue(wait_until(lambda: os.path.isfile(self.descriptor), 15), self.world.read_log()[-1500:])
        self.assertNotIn("[HUB.AI] broker startup failed", self.world.read_log())
        self.world.screenshot("ai-01-community")

        status, health = self.broker("broker.health")
        self.assertEqual(status, 0, health)
        self.assertTrue(health.get("ok"), health)
        status, key = self.broker("key.status")
        self.assertEqual(status, 0, key)
        self.assertEqual(json.dumps(key).count('"present": false'), 1, key)
        self.assertTrue(self.world.wait_for_log("status=key_status"))

        status, saved = self.broker("creator.preview.draft.save", self.job_document())
        self.assertEqual(status, 0, saved)
        drafts = os.path.join(self.world.data_root, "Creator", "Publish Drafts")
        self.assertTrue(os.path.isfile(os.path.join(drafts, JOB_ID + ".json")), os.listdir(drafts))
        self.assertTrue(self.world.wait_for_log("status=draft_saved"))

        # A key saved on the settings page lands in the real Secret Service, where the broker finds it.
        self.world.click(window, *SETTINGS_TAB)
        self.world.screenshot("ai-02-settings")
        self.world.click(window, *KEY_FIELD, park=None)
        self.world.xdotool("type", "--delay", "5", TEST_KEY, check=True)
        self.world.click(window, *SAVE_KEY)
        self.assertTrue(wait_until(lambda: '"present": true' in json.dumps(self.broker("key.status")[1]), 15),
                        self.broker("key.status"))
        self.world.screenshot("ai-03-key-saved")
        self.assertNotIn(TEST_KEY, self.world.read_log())
        self.world.click(window, *ABOUT_TAB)
        self.world.screenshot("ai-04-about")

        fifos = self.broker_fifos()
        self.assertTrue(all(os.path.exists(p) for p in fifos), fifos)
        self.world.close_window(window)
        self.assertEqual(proc.wait(60), 0)
        self.assertFalse(os.path.exists(self.descriptor), "the descriptor outlived the hub")
        self.assertEqual([p for p in fifos if os.path.exists(p)], [], "the FIFOs outlived the hub")
        log = self.world.read_log()
        self.assertTrue(log.rstrip().endswith("[HUB][SYSTEM] shutdown"), log[-800:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
