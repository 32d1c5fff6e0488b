#!/usr/bin/env python3
"""Draws the four title-bar glyphs and writes them as opaque GIF89a files.

Qt reads GIF but cannot write it, so this small writer (header, one global colour table, one image,
LZW-compressed data) makes the files that glyphs.qrc bundles. Run it from anywhere; it writes next
to itself into glyphs/. Standard library only.

At 1x the glyphs are the hand-placed pixels below. For screens of 1.5 and 2 device pixels to the
pixel the same marks are described as shapes in the 1x grid and sampled at that size
(name@1.5x.gif, name@2x.gif), so a scaled screen gets edges drawn for it, not doubled pixels.
"""

import math
import os
import struct

from gif_lzw import lzw_codes, pack_bits, sub_blocks

# The bar is a deep light blue (RGB 96, 96, 240: white reads at 4.7:1 on it). The glyphs are opaque, so their background is the bar's
# own colour and the marks are white with a pale edge that softens them on the blue.
PALETTE = {
    ".": (0x60, 0x60, 0xF0),  # the bar's blue
    "#": (0xFF, 0xFF, 0xFF),  # the mark
    "+": (0xD0, 0xD8, 0xFF),  # pale edge
    "-": (0xA8, 0xB0, 0xFF),  # faint shade
}

CROSS = [  # 15 x 14
    "...............",
    "..+#+.....+#+..",
    "..##+-...-+##..",
    "..+##+-.-+##+..",
    "...+##+-+##+...",
    "....+##+##+....",
    ".....+###+.....",
    ".....+###+.....",
    "....+##+##+....",
    "...+##+-+##+...",
    "..+##+-.-+##+..",
    "..##+-...-+##..",
    "..+#+.....+#+..",
    "...............",
]

MINIMIZE = [  # 15 x 14
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
    "..-+++++++++-..",
    "..+#########+..",
    "..+#########+..",
    "..-+++++++++-..",
    "...............",
]

ALWAYS_ON_TOP = [  # 11 x 9: a pin head over a bar
    "....+#+....",
    "...+###+...",
    "..+#####+..",
    ".+#######+.",
    "....###....",
    "....###....",
    "...........",
    ".#########.",
    ".+++++++++.",
]

RIGHT_ARROW = [  # 9 x 7
    "..#+.....",
    "..###+...",
    "..#####+.",
    "..#######",
    "..#####+.",
    "..###+...",
    "..#+.....",
]

def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def _inside_triangle(px, py, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


# The marks as shapes, in the 1x glyph's pixel grid (x right, y down, pixel centres at n + 0.5).
def _cross_shape(x, y):
    return (_segment_distance(x, y, 3.0, 2.0, 12.0, 12.0) < 1.25
            or _segment_distance(x, y, 12.0, 2.0, 3.0, 12.0) < 1.25)


def _minimize_shape(x, y):
    return 2.6 <= x <= 12.4 and 9.6 <= y <= 12.4


def _always_on_top_shape(x, y):
    return (_inside_triangle(x, y, (5.5, 0.0), (0.8, 4.0), (10.2, 4.0))
            or (4.0 <= x <= 7.0 and 4.0 <= y <= 6.0)
            or (1.0 <= x <= 10.0 and 7.0 <= y <= 8.6))


def _right_arrow_shape(x, y):
    return _inside_triangle(x, y, (2.0, 0.0), (9.0, 3.5), (2.0, 7.0))


SHAPES = {
    "cross": _cross_shape,
    "minimize": _minimize_shape,
    "alwaysontop": _always_on_top_shape,
    "rightarrow": _right_arrow_shape,
}

# The palette from the bar's blue to the mark's white, by how much of a pixel the mark covers.
RAMP = [(".", 0.0), ("-", 0.3), ("+", 0.6), ("#", 1.0)]


def render_scaled(shape, width, height, scale, samples=6):
    """The glyph at scale: the shape sampled samples^2 times per device pixel, each pixel's coverage
    mapped to the nearest step of the palette's ramp."""
    out_w, out_h = math.ceil(width * scale), math.ceil(height * scale)
    rows = []
    for py in range(out_h):
        row = ""
        for px in range(out_w):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / scale
                    y = (py + (sy + 0.5) / samples) / scale
                    hits += 1 if shape(x, y) else 0
            coverage = hits / (samples * samples)
            row += min(RAMP, key=lambda step: abs(step[1] - coverage))[0]
        rows.append(row)
    return rows


SCALES = (1.5, 2)

GLYPHS = {
    "cross.gif": CROSS,
    "minimize.gif": MINIMIZE,
    "alwaysontop.gif": ALWAYS_ON_TOP,
    "rightarrow.gif": RIGHT_ARROW,
}


def encode_gif(rows):
    height = len(rows)
    width = len(rows[0])
    assert all(len(row) == width for row in rows), "ragged glyph"
    keys = list(PALETTE)
    colours = [PALETTE[k] for k in keys]
    table_bits = 2  # four colours
    while len(colours) < (1 << table_bits):
        colours.append((0, 0, 0))
    indices = [keys.index(ch) for row in rows for ch in row]

    out = bytearray(b"GIF89a")
    # Logical screen: global colour table present, 8-bit colour resolution, table size 2^(n+1).
    out += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (table_bits - 1), 0, 0)
    for rgb in colours:
        out += bytes(rgb)
    # Image descriptor: whole screen, no local table, not interlaced. No graphic control
    # extension, so no colour is transparent.
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    min_code_size = max(2, table_bits)
    out.append(min_code_size)
    out += sub_blocks(pack_bits(lzw_codes(indices, min_code_size)))
    out += b";"
    return bytes(out)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "glyphs")
    os.makedirs(folder, exist_ok=True)
    for name, rows in GLYPHS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(encode_gif(rows))
        stem = name[:-len(".gif")]
        for scale in SCALES:
            scaled = render_scaled(SHAPES[stem], len(rows[0]), len(rows), scale)
            with open(os.path.join(folder, "%s@%gx.gif" % (stem, scale)), "wb") as f:
                f.write(encode_gif(scaled))


if __name__ == "__main__":
    main()
