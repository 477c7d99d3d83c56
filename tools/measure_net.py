#!/usr/bin/env python3
"""Key to present across the network: types "d" (the left fighter's step)
into the host's window through XTest and times, on the wall clock, how long
until the host's window and the joiner's window each show the step (a row
of pixels through the fighters changes). The keys come at a random phase of
the display's refresh: a pause between two of a whole number of refreshes
would type every one at the same moment of it.

    measure_net.py HOST_WINDOW JOIN_WINDOW SAMPLES

JOIN_WINDOW "-": one window alone (a game offline), its figures twice.
Prints "local_mean local_max remote_mean remote_max" in milliseconds.
"""
import ctypes
import ctypes.util
import hashlib
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "scripts"))
from xlib import ALL_PLANES, Z_PIXMAP, CURRENT_TIME, REVERT_TO_NONE, X11  # noqa: E402


def main():
    host, samples = int(sys.argv[1], 0), int(sys.argv[3])
    join = host if sys.argv[2] == "-" else int(sys.argv[2], 0)
    windows = sorted({host, join})
    x = X11("measure_net")
    lib, display = x.lib, x.display
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    lib.XStringToKeysym.restype = ctypes.c_ulong
    lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
    lib.XKeysymToKeycode.restype = ctypes.c_ubyte
    lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    code = lib.XKeysymToKeycode(display, lib.XStringToKeysym(b"d"))

    def size(window):
        grabbed = x.grab(window)
        image, w, h = grabbed
        x.destroy(image)
        return w, h

    strips = {}
    for window in windows:
        w, h = size(window)
        # A row through the fighters' arms: game row 230 of 480.
        strips[window] = (w, h * 230 // 480)

    def strip(window):
        w, y = strips[window]
        image = lib.XGetImage(display, window, 0, y, w, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        data = ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2]
        line = ctypes.cast(image, ctypes.POINTER(ctypes.c_int))[11]
        digest = hashlib.sha1(ctypes.string_at(data, line)).digest()
        x.destroy(image)
        return digest

    lib.XSetInputFocus(display, host, REVERT_TO_NONE, CURRENT_TIME)
    lib.XSync(display, 0)
    time.sleep(0.3)
    local, remote = [], []
    for _ in range(samples):
        before = {w: strip(w) for w in windows}
        start = time.monotonic()
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        lib.XFlush(display)
        seen = {}
        while len(seen) < len(windows) and time.monotonic() - start < 3:
            for w in windows:
                if w not in seen and strip(w) != before[w]:
                    seen[w] = (time.monotonic() - start) * 1000
        if len(seen) == len(windows):
            local.append(seen[host])
            remote.append(seen[join])
        time.sleep(0.25 + random.uniform(0, 1 / 60))  # Xvfb refreshes at 60 Hz
    if not local:
        raise SystemExit("measure_net: no step was seen")
    print("%.1f %.1f %.1f %.1f" % (sum(local) / len(local), max(local), sum(remote) / len(remote),
                                   max(remote)))


main()
