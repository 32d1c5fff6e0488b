#!/usr/bin/env python3
"""Draws the four title-bar glyphs and writes them as opaque GIF89a files.

Qt reads GIF but cannot write it, so this small writer (header, one global colour table, one image,
LZW-compressed data) makes the files that glyphs.qrc bundles. Run it from anywhere; it writes next
to itself into glyphs/. Standard library only.
"""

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


if __name__ == "__main__":
    main()
