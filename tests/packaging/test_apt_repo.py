"""The hub's apt repository as published by scripts/publish-apt-repo, read by the machine's own apt with a state of
its own (no root file system of its own needed): suites kept apart, versions immutable once out, and an index apt
refuses once it is changed or signed by a key it does not trust."""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("ORVEN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PUBLISH = os.path.join(SOURCE_DIR, "scripts", "publish-apt-repo")
VENDOR = "apt-test@orven.example"
OTHER = "other@orven.example"


def run(*args, check=True, env=None):
    return subprocess.run(list(args), check=check, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class AptRepositoryTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = cls.tmp.name
        cls.env = dict(os.environ, GNUPGHOME=os.path.join(root, "gnupg"))
        os.mkdir(cls.env["GNUPGHOME"], 0o700)
        for uid in (f"ORVEN Hub test archive <{VENDOR}>", f"Someone else <{OTHER}>"):
            run("gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "1d",
                env=cls.env)
        cls.repo = os.path.join(root, "repo")
        cls.keyring = os.path.join(root, "archive-keyring.gpg")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def make_deb(self, version, payload="the hub\n"):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        os.makedirs(os.path.join(folder, "DEBIAN"))
        os.makedirs(os.path.join(folder, "usr", "share", "doc", "orven-hub"))
        with open(os.path.join(folder, "DEBIAN", "control"), "w") as control:
            control.write(f"Package: orven-hub\nVersion: {version}\nArchitecture: amd64\n"
                          "Maintainer: ORVEN Audio <contact@orven.example>\nDescription: test package\n")
        with open(os.path.join(folder, "usr", "share", "doc", "orven-hub", "payload"), "w") as data:
            data.write(payload)
        deb = os.path.join(self.tmp.name, f"orven-hub_{version}_{os.path.basename(folder)}.deb")
        run("dpkg-deb", "--root-owner-group", "--build", folder, deb)
        return deb

    def publish(self, suite, *debs, check=True):
        return run(PUBLISH, "--repo", self.repo, "--suite", suite, "--key", VENDOR, "--export-keyring", self.keyring,
                   *debs, check=check, env=self.env)

    def apt(self, suite, *args):
        """apt-get (or apt-cache) against the repository's suite alone, with lists and caches of its own."""
        state = os.path.join(self.tmp.name, "apt-" + suite)
        for sub in ("lists/partial", "cache/archives/partial", "etc"):
            os.makedirs(os.path.join(state, sub), exist_ok=True)
        sources = os.path.join(state, "etc", "orven-hub.sources")
        with open(sources, "w") as out:
            out.write(f"Types: deb\nURIs: file:{self.repo}\nSuites: {suite}\nComponents: main\n"
                      f"Signed-By: {self.keyring}\n")
        options = ["-o", f"Dir::Etc::SourceList={sources}", "-o", "Dir::Etc::SourceParts=/nonexistent",
                   "-o", f"Dir::State::Lists={state}/lists", "-o", f"Dir::Cache={state}/cache",
                   "-o", "Dir::State::status=/dev/null", "-o", "Debug::NoLocking=1", "-o", "APT::Sandbox::User=root"]
        tool = args[0]
        return run(tool, *options, *args[1:], check=False)

    def candidate(self, suite):
        update = self.apt(suite, "apt-get", "update")
        self.assertEqual(update.returncode, 0, update.stdout)
        policy = self.apt(suite, "apt-cache", "policy", "orven-hub").stdout
        return next(line.split()[1] for line in policy.splitlines() if line.strip().startswith("Candidate:"))

    def test_suites_versions_and_signatures(self):
        self.publish("stable", self.make_deb("13.0.0"))
        self.assertEqual(self.candidate("stable"), "13.0.0")

        # A beta joins its own suite only; stable moves on when a newer stable is published.
        self.publish("beta", self.make_deb("13.1.0~beta1"))
        self.publish("stable", self.make_deb("13.0.1"))
        self.assertEqual(self.candidate("stable"), "13.0.1")
        self.assertEqual(self.candidate("beta"), "13.1.0~beta1")

        # A version once out stays what it was: other bytes under the same version are refused, the same bytes pass.
        changed = self.publish("stable", self.make_deb("13.0.1", payload="something else\n"), check=False)
        self.assertNotEqual(changed.returncode, 0)
        self.assertIn("already published in stable with other contents", changed.stdout)
        self.assertEqual(self.candidate("stable"), "13.0.1")

        # The indexes are apt-ftparchive's, signed both ways, and the package apt fetches is the one indexed.
        release = os.path.join(self.repo, "dists", "stable")
        for name in ("InRelease", "Release.gpg", "main/binary-amd64/Packages.gz"):
            self.assertTrue(os.path.isfile(os.path.join(release, name)), name)
        fetch_dir = tempfile.mkdtemp(dir=self.tmp.name)
        download = self.apt("stable", "apt-get", "-o", f"Dir::Cache::archives={fetch_dir}", "install",
                            "--download-only", "-y", "orven-hub")
        self.assertEqual(download.returncode, 0, download.stdout)

        # A newer version's indexes with one changed byte, or signed by another key, are refused: apt says why and
        # keeps what it had; the same indexes as signed are taken.
        self.publish("stable", self.make_deb("13.0.2"))
        inrelease = os.path.join(release, "InRelease")
        with open(inrelease) as signed:
            original = signed.read()
        tampered = original.replace("Label: ORVEN Hub", "Label: ORVEN Hux", 1)
        self.assertNotEqual(tampered, original)
        with open(inrelease, "w") as out:
            out.write(tampered)
        self.assertRefused("BADSIG")

        run("gpg", "--batch", "--yes", "--local-user", OTHER, "--clearsign", "-o", inrelease,
            os.path.join(release, "Release"), env=self.env)
        self.assertRefused("NO_PUBKEY")

        with open(inrelease, "w") as out:
            out.write(original)
        self.assertEqual(self.candidate("stable"), "13.0.2")

    def assertRefused(self, reason):
        update = self.apt("stable", "apt-get", "update")
        self.assertIn(reason, update.stdout)
        self.assertIn("The repository is not updated", update.stdout)
        policy = self.apt("stable", "apt-cache", "policy", "orven-hub").stdout
        self.assertIn("Candidate: 13.0.1", policy, policy)

    def test_bad_invocations_change_nothing(self):
        deb = self.make_deb("9.9.9")
        for args, words in ((["--suite", "nightly"], "stable or beta"),
                            (["--suite", "stable", "--key", "nobody@orven.example"], "no secret key")):
            if "--key" not in args:
                args = args + ["--key", VENDOR]
            result = run(PUBLISH, "--repo", os.path.join(self.tmp.name, "unused"), *args, deb, check=False,
                         env=self.env)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(words, result.stdout)
            self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "unused", "dists")))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
