"""Whether a game window shows the badge at its lower right corner, over the
picture (the window fills with it, so no border has room): the box of its
LETTERS letters and their margin ((8 LETTERS + 8) x 24 at each scale) all
the badge's blue and yellow, both of them. Exit code 0 when that is as
WANT (yes or no).

    python3 badge_shown.py WINDOW LETTERS yes|no"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xlib import X11  # noqa: E402

window, letters, want = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "yes"
x11 = X11("badge_shown")
image, w, h = x11.grab(window)
scale = min(w // 640, h // 480)
bw, bh = (8 * letters + 8) * scale, 24 * scale
seen = {x11.pixel(image, x, y) for y in range(h - bh, h) for x in range(w - bw, w)}
x11.destroy(image)
shown = seen == {0x0000AA, 0xFFFF55}
print(f"the badge {'shows' if shown else 'does not show'} ({len(seen)} colours in its box)")
sys.exit(0 if shown == want else 1)
