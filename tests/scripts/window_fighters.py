#!/usr/bin/env python3
"""Where the two fighters stand in the game's window, read from its pixels.

    window_fighters.py WINDOW_ID

In The Void (black ground and lane) the only white in the fighters' band of
rows is the two stick figures. Prints the game x (0-639) of the leftmost and
the rightmost white pixel there; exit code 1 when none is found.
"""
import sys

from xlib import X11

WHITE = 0xFFFFFF
TOP, BOTTOM = 150, 330  # the figures' rows, below the banner and above the ground's edge


def main():
    window = int(sys.argv[1], 0)
    x11 = X11("window_fighters")
    grabbed = x11.grab(window)
    if not grabbed:
        return 1
    image, w, h = grabbed
    try:
        scale = min(w // 640, h // 480)
        ox, oy = (w - 640 * scale) // 2, (h - 480 * scale) // 2
        xs = [x for x in range(640) for y in range(TOP, BOTTOM, 2)
              if x11.pixel(image, ox + x * scale + scale // 2, oy + y * scale + scale // 2) == WHITE]
    finally:
        x11.destroy(image)
    if not xs:
        return 1
    print(min(xs), max(xs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
