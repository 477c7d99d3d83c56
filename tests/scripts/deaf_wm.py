#!/usr/bin/env python3
"""A window manager that maps nothing: it takes the root window's requests
to map (SubstructureRedirect) and never answers them, as a window manager
still starting up may drop them. Writes READY_FILE once it holds them; runs
until it is ended.

    deaf_wm.py READY_FILE
"""
import ctypes
import ctypes.util
import sys
import time

SUBSTRUCTURE_REDIRECT_MASK = 1 << 20


def main():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("deaf_wm: cannot open the X display")
    x.XSelectInput(display, x.XDefaultRootWindow(display), SUBSTRUCTURE_REDIRECT_MASK)
    x.XSync(display, 0)
    with open(sys.argv[1], "w") as ready:
        ready.write("ready\n")
    while True:
        time.sleep(60)


if __name__ == "__main__":
    main()
