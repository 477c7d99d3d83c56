#!/usr/bin/env python3
"""Compares what an X window shows with a palette PNG screenshot of the game.

    window_compare.py WINDOW_ID EXPECTED.png [TIMEOUT_SECONDS] [--blink]
    window_compare.py --save WINDOW_ID PICTURE
    window_compare.py --saved PICTURE EXPECTED.png

The window shows the 640x480 picture scaled by a whole factor and centred;
each game pixel is read at the middle of its block. Retries until the picture
matches or the time is up. Exit code 0 on a match, 1 otherwise. With --blink
the picture shows a line-input cursor, which the window blinks: the cursor's
dark phase (nothing but its two scan lines of one cell differ) matches too.
--save keeps what the window shows, once it has stood still for a moment, for
a later --saved comparison (where the picture to expect is known only later).
Uses only the standard library and the X client library through ctypes.
"""
import struct
import sys
import time
import zlib

from xlib import X11


def read_palette_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, palette = 8, b"", []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 3, "not an 8-bit palette PNG"
        elif kind == b"PLTE":
            palette = [(body[i] << 16) | (body[i + 1] << 8) | body[i + 2]
                       for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(width), width + 1
    for y in range(height):
        filt, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if filt == 1:
                line[x] = (line[x] + a) & 255
            elif filt == 2:
                line[x] = (line[x] + b) & 255
            elif filt == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        rows.append([palette[i] for i in line])
        prev = line
    return width, height, rows


def grab(x11, window):
    """(width, height, pixels) of what the window shows now, or None."""
    grabbed = x11.grab(window)
    if not grabbed:
        return None
    image, w, h = grabbed
    try:
        return w, h, [x11.pixel(image, x, y) for y in range(h) for x in range(w)]
    finally:
        x11.destroy(image)


def mismatches(w, h, pixel, expected):
    """The game pixels that differ, read by pixel(x, y) from a w x h window."""
    width, height, rows = expected
    scale = min(w // 640, h // 480)
    if scale < 1:
        return None
    ox, oy = (w - 640 * scale) // 2, (h - 480 * scale) // 2
    vy = 480 / height  # the 400 rows of the text screen fill 480
    bad = []
    for y in range(height):
        sy = oy + int((y + 0.5) * vy * scale)
        row = rows[y]
        for x in range(width):
            if pixel(ox + x * scale + scale // 2, sy) != row[x]:
                bad.append((x, y))
    return bad


def window_mismatches(x11, window, expected):
    grabbed = x11.grab(window)
    if not grabbed:
        return None
    image, w, h = grabbed
    try:
        return mismatches(w, h, lambda x, y: x11.pixel(image, x, y), expected)
    finally:
        x11.destroy(image)


def save(window, path):
    """Waits (up to 10 s) for two grabs half a second apart to agree."""
    x11 = X11("window_compare")
    deadline = time.monotonic() + 10
    last = grab(x11, window)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        shown = grab(x11, window)
        if shown and shown == last:
            w, h, pixels = shown
            with open(path, "wb") as out:
                out.write(struct.pack("<II", w, h))
                out.write(struct.pack(f"<{w * h}I", *pixels))
            return 0
        last = shown
    print("window_compare: the window's picture did not stand still")
    return 1


def load(path):
    data = open(path, "rb").read()
    w, h = struct.unpack("<II", data[:8])
    return w, h, list(struct.unpack(f"<{w * h}I", data[8:]))


def cursor_only(bad):
    """The differing pixels are the two cursor scan lines of one text cell."""
    cells = {(x // 8, y // 16) for x, y in bad}
    return len(cells) == 1 and all(y % 16 in (13, 14) for _, y in bad)


def main():
    if sys.argv[1] == "--save":
        return save(int(sys.argv[2], 0), sys.argv[3])
    if sys.argv[1] == "--saved":
        w, h, pixels = load(sys.argv[2])
        path = sys.argv[3]
        bad = mismatches(w, h, lambda x, y: pixels[y * w + x], read_palette_png(path))
        if bad == []:
            print(f"window_compare: the saved picture is {path}")
            return 0
        count = "no picture" if bad is None else f"{len(bad)} pixels differ"
        print(f"window_compare: the saved picture is not {path} ({count})")
        return 1
    args = [a for a in sys.argv[1:] if a != "--blink"]
    blink = len(args) < len(sys.argv) - 1
    window, path = int(args[0], 0), args[1]
    timeout = float(args[2]) if len(args) > 2 else 10
    expected = read_palette_png(path)
    x11 = X11("window_compare")
    deadline = time.monotonic() + timeout
    bad = None
    while True:
        bad = window_mismatches(x11, window, expected)
        if bad is not None and (not bad or (blink and cursor_only(bad))):
            print(f"window_compare: the window shows {path}")
            return 0
        if time.monotonic() > deadline:
            break
        time.sleep(0.2)
    count = "no picture" if bad is None else f"{len(bad)} pixels differ"
    print(f"window_compare: the window does not show {path} ({count})")
    return 1


if __name__ == "__main__":
    sys.exit(main())
