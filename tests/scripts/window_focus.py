#!/usr/bin/env python3
"""Holds a key down in the game's window, then takes the focus away while it
is still held, and checks that what the key types stops there: the window's
picture grows while the key is held with the focus, and stays as it is once
the focus has gone.

    window_focus.py WINDOW_ID KEY

The game must be at a screen that echoes what is typed (name entry). Uses the
X client library through ctypes and xdotool for the key itself.
"""
import ctypes
import ctypes.util
import hashlib
import subprocess
import sys
import time

ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
REVERT_TO_NONE = 0
CURRENT_TIME = 0


class X11:
    def __init__(self):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(ctypes.c_int)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.POINTER(ctypes.c_ulong)] + [ctypes.POINTER(ctypes.c_int)] * 2 + \
            [ctypes.POINTER(ctypes.c_uint)] * 4
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib = lib
        self.display = lib.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("window_focus: cannot open the X display")

    def picture(self, window):
        """A digest of what the window shows now."""
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = (ctypes.c_uint() for _ in range(4))
        self.lib.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x),
                              ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                              ctypes.byref(border), ctypes.byref(depth))
        image = self.lib.XGetImage(self.display, window, 0, 0, w.value, h.value, ALL_PLANES,
                                   Z_PIXMAP)
        if not image:
            raise SystemExit("window_focus: cannot read the window")
        # XImage: width, height, xoffset, format (ints), then the data pointer;
        # bytes_per_line is the 12th int.
        data = ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2]
        bytes_per_line = image[11]
        digest = hashlib.sha1(ctypes.string_at(data, bytes_per_line * h.value)).hexdigest()
        self.lib.XDestroyImage(image)
        return digest

    def focus_away(self):
        """Gives the focus to a small window of our own, as Alt+Tab would."""
        root = self.lib.XDefaultRootWindow(self.display)
        other = self.lib.XCreateSimpleWindow(self.display, root, 0, 0, 64, 64, 0, 0, 0)
        self.lib.XMapWindow(self.display, other)
        self.lib.XSync(self.display, 0)
        time.sleep(0.1)  # mapped before it can take the focus
        self.lib.XSetInputFocus(self.display, other, REVERT_TO_NONE, CURRENT_TIME)
        self.lib.XSync(self.display, 0)


def main():
    window, key = int(sys.argv[1], 0), sys.argv[2]
    x = X11()
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    subprocess.run(["xdotool", "keydown", key], check=True)
    try:
        # The repeat starts after half a second and types ten keys a second.
        time.sleep(1.0)
        before = x.picture(window)
        time.sleep(0.4)
        if x.picture(window) == before:
            print("window_focus: the held key did not repeat with the focus")
            return 1
        x.focus_away()
        # SDL passes a focus change on after 200 ms (in case it comes back).
        time.sleep(0.5)
        after = x.picture(window)
        time.sleep(1.0)
        if x.picture(window) != after:
            print("window_focus: the key went on repeating after the focus was lost")
            return 1
    finally:
        subprocess.run(["xdotool", "keyup", key])
    return 0


if __name__ == "__main__":
    sys.exit(main())
