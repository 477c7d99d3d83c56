#!/usr/bin/env python3
"""Holds a key down in the game's window, then takes the focus away while it
is still held, and checks that what the key types stops there: the window's
picture grows while the key is held with the focus, and stays as it is once
the focus has gone.

    window_focus.py WINDOW_ID KEY

The game must be at a screen that echoes what is typed (name entry). Uses the
X client library through ctypes and xdotool for the key itself.
"""
import subprocess
import sys
import time

from xlib import X11


def main():
    window, key = int(sys.argv[1], 0), sys.argv[2]
    x = X11("window_focus")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    subprocess.run(["xdotool", "keydown", key], check=True)
    try:
        # The repeat starts after half a second and types ten keys a second.
        time.sleep(1.0)
        before = x.digest(window)
        time.sleep(0.4)
        if x.digest(window) == before:
            print("window_focus: the held key did not repeat with the focus")
            return 1
        x.focus_away()
        # SDL passes a focus change on after 200 ms (in case it comes back).
        time.sleep(0.5)
        after = x.digest(window)
        time.sleep(1.0)
        if x.digest(window) != after:
            print("window_focus: the key went on repeating after the focus was lost")
            return 1
    finally:
        subprocess.run(["xdotool", "keyup", key])
    return 0


if __name__ == "__main__":
    sys.exit(main())
