#!/usr/bin/env python3
"""Runs a command on a private Xvfb display with a window manager, the desktop the end-to-end tests use.

    bench/console/with-display.py BIN_DIR COMMAND [ARGUMENTS...]

BIN_DIR is the build's bin folder (for the X helper the display needs).
"""
import os
import subprocess
import sys

if len(sys.argv) < 3:
    sys.exit(__doc__)
os.environ["ORVEN_BIN_DIR"] = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))

from hubdriver import VirtualDisplay  # noqa: E402  (needs ORVEN_BIN_DIR first)

display = VirtualDisplay()
try:
    code = subprocess.run(sys.argv[2:], env=dict(os.environ, DISPLAY=display.display)).returncode
finally:
    display.close()
sys.exit(code)
