# Grabs a region of the X screen for the benchmarks, as often as asked, without a new process per
# picture: each line "x y w h" on stdin is answered with the region's pixels, w*h RGB triples.
import os
import sys
import time
import gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk

# The display may refuse a first connection while the bench starts it: tried for a few seconds.
display = None
for _ in range(50):
    display = Gdk.Display.open(os.environ.get('DISPLAY', ''))
    if display:
        break
    time.sleep(0.1)
if not display:
    sys.exit(f"screen.py: cannot open display {os.environ.get('DISPLAY')!r}")
root = display.get_default_screen().get_root_window()
out = sys.stdout.buffer
for line in sys.stdin:
    x, y, w, h = (int(v) for v in line.split())
    pix = Gdk.pixbuf_get_from_window(root, x, y, w, h)
    data = pix.get_pixels() if pix else b''
    stride, n = (pix.get_rowstride(), pix.get_n_channels()) if pix else (0, 3)
    rows = bytearray()
    for r in range(h if pix else 0):
        row = data[r * stride:r * stride + w * n]
        rows += row if n == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3)
    out.write(bytes(rows).ljust(w * h * 3, b'\xff'))
    out.flush()
