#!/usr/bin/env python3
"""Draws the program's icon and the about window's picture.

Writes, next to this script:
  icon/quillpost.png   32 x 32, a 16-colour palette PNG (colour 0 transparent), the about window's
                       icon
  icon/hicolor/NxN/apps/org.quillpost.Quillpost.png
                       the icon theme's set at 16, 22, 24, 32, 48, 64, 128, 256 and 512 pixels,
                       true colour with smooth edges: the windows' icon and the installed icons
  icon/hicolor/scalable/apps/org.quillpost.Quillpost.svg
                       the same drawing as shapes, for any other size
  about/about.gif      220 x 135 GIF89a, the picture of the about window
  about/about@1.5x.gif, about/about@2x.gif
                       the same picture drawn for screens of 1.5 and 2 device pixels to the pixel

Both show the same drawing: a light-blue envelope with a white quill resting on it. Shapes are
described in a unit square and sampled several times per pixel, so edges come out smooth even in 16
colours. Standard library only; run it from anywhere.
"""

import math
import os
import struct
import zlib

from gif_lzw import lzw_codes, pack_bits, sub_blocks

HERE = os.path.dirname(os.path.abspath(__file__))

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
LIGHT_BLUE = (128, 128, 255)  # the title bar's colour
DARK_BLUE = (0, 0, 130)       # the flat controls' hover colour
GREY = (128, 128, 128)        # the outline colour
NIB = (60, 60, 70)
SHAFT = (200, 200, 215)
VANE_SHADE = (205, 210, 235)


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def _quill(u, v):
    """The quill's colour at (u, v), or None outside it. It runs from the nib, low in the middle of
    the envelope, up to the top right corner."""
    x0, y0, x1, y1 = 0.40, 0.70, 0.95, 0.05
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = ((u - x0) * dx + (v - y0) * dy) / length2
    if t < 0.0 or t > 1.0:
        return None
    s = (dx * (v - y0) - dy * (u - x0)) / math.sqrt(length2)  # signed distance from the axis
    if t < 0.16:
        return NIB if abs(s) < 0.035 * t / 0.16 else None
    half = 0.115 * math.sin(math.pi * (t - 0.16) / 0.84) ** 0.6
    if abs(s) < 0.011:
        return SHAFT
    if 0 < s < half:
        # Fine barbs slanting back from the shaft give the vane some texture.
        return VANE_SHADE if ((t * 11.0 + s * 7.0) % 1.0) < 0.12 else WHITE
    if 0 < -s < half * 0.6:
        return VANE_SHADE
    return None


def _envelope(u, v):
    left, top, right, bottom = 0.06, 0.30, 0.82, 0.86
    if not (left <= u <= right and top <= v <= bottom):
        return None
    edge = 0.035
    if u - left < edge or right - u < edge or v - top < edge or bottom - v < edge:
        return DARK_BLUE
    middle_u, middle_v = (left + right) / 2, 0.62
    if (_segment_distance(u, v, left, top, middle_u, middle_v) < 0.022
            or _segment_distance(u, v, right, top, middle_u, middle_v) < 0.022):
        return DARK_BLUE
    return LIGHT_BLUE


def drawing(u, v):
    """The shared drawing in the unit square; None where it is empty."""
    return _quill(u, v) or _envelope(u, v)


def render(width, height, scene, background, samples=4):
    """Renders scene(x, y) -> colour or None over a width x height raster, averaging samples^2 points
    per pixel. background(x, y) gives the colour where the scene is empty; a pixel more than half
    empty is None (transparent) when background gives None."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            total = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    colour = scene(x, y)
                    if colour is None:
                        colour = background(x, y)
                        if colour is None:
                            continue
                    else:
                        hits += 1
                    total = [a + b for a, b in zip(total, colour)]
            count = samples * samples
            if background(px, py) is None:
                if hits * 2 < count:
                    row.append(None)
                    continue
                count = hits
            row.append(tuple(round(c / count) for c in total))
        rows.append(row)
    return rows


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


# --- The icon: 32 x 32, 16 colours, colour 0 transparent -------------------------------------------

ICON_PALETTE = [
    BLACK,  # 0, transparent
    WHITE, LIGHT_BLUE, DARK_BLUE, GREY, NIB, SHAFT, VANE_SHADE,
    (64, 64, 192), (96, 96, 224), (32, 32, 160), (160, 160, 255),
    (224, 224, 240), (170, 170, 190), (100, 100, 140), (40, 40, 100),
]


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_icon(path):
    size = 32
    rows = render(size, size, lambda x, y: drawing(x / size, y / size), lambda x, y: None)
    raw = bytearray()
    for row in rows:
        indexes = [0 if c is None else nearest(c, ICON_PALETTE[1:]) + 1 for c in row]
        raw.append(0)  # no filter
        for i in range(0, size, 2):
            raw.append(indexes[i] << 4 | indexes[i + 1])
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
    data += png_chunk(b"PLTE", bytes(c for colour in ICON_PALETTE for c in colour))
    data += png_chunk(b"tRNS", b"\x00")
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# --- The about picture: 220 x 135 GIF --------------------------------------------------------------

FONT = {  # 5 x 7
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text_pixels(text, scale):
    """The set of lit pixels of text in the 5 x 7 font, and its width and height."""
    lit = set()
    for n, ch in enumerate(text):
        for y, line in enumerate(FONT[ch]):
            for x, mark in enumerate(line):
                if mark == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            lit.add((n * 6 * scale + x * scale + dx, y * scale + dy))
    return lit, len(text) * 6 * scale - scale, 7 * scale


def about_scene(width, height):
    art = 84  # the drawing's square, centred near the top
    art_left, art_top = (width - art) / 2, 6
    title, title_w, title_h = text_pixels("QUILLPOST", 2)
    title_left, title_top = (width - title_w) // 2, 96
    version, version_w, _ = text_pixels("VERSION 1.0", 1)
    version_left, version_top = (width - version_w) // 2, 120

    def scene(x, y):
        ix, iy = int(x), int(y)
        if (ix - title_left, iy - title_top) in title:
            return WHITE
        if (ix - version_left, iy - version_top) in version:
            return LIGHT_BLUE
        if title_top + title_h + 3 <= y < title_top + title_h + 4 and abs(x - width / 2) < 60:
            return GREY
        if 0 <= x - art_left < art and 0 <= y - art_top < art:
            return drawing((x - art_left) / art, (y - art_top) / art)
        return None

    def background(x, y):
        # A soft dark-blue glow behind the drawing fading into the window's black.
        d = math.hypot(x - width / 2, (y - 48) * 1.4) / 110
        k = max(0.0, 1.0 - d)
        return (0, 0, round(70 * k * k))

    return scene, background


def write_gif(path, rows):
    height, width = len(rows), len(rows[0])
    palette = sorted({c for row in rows for c in row})
    if len(palette) > 256:
        raise SystemExit("too many colours: %d" % len(palette))
    depth = max(1, (len(palette) - 1).bit_length())
    palette += [BLACK] * ((1 << depth) - len(palette))
    lookup = {c: i for i, c in enumerate(palette)}
    indexes = [lookup[c] for row in rows for c in row]
    min_code_size = max(2, depth)
    data = pack_bits(lzw_codes(indexes, min_code_size))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | (depth - 1) << 4 | (depth - 1), 0, 0)
    out += bytes(c for colour in palette for c in colour)
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    out.append(min_code_size)
    out += sub_blocks(data)
    out += b"\x3b"
    with open(path, "wb") as f:
        f.write(out)


def write_about(path, scale=1):
    """The about picture for a screen of scale device pixels to the pixel: the same scene sampled at
    that size, so a scaled screen gets a drawing of its own, not doubled pixels."""
    width, height = 220, 135
    scene, background = about_scene(width, height)
    if scale != 1:
        base_scene, base_background = scene, background

        def scene(x, y):
            return base_scene(x / scale, y / scale)

        def background(x, y):
            return base_background(x / scale, y / scale)

        width, height = math.ceil(width * scale), math.ceil(height * scale)
    rows = render(width, height, scene, background, samples=3)
    # Channels to 16 levels keep the picture within a GIF's 256 colours.
    rows = [[tuple(min(255, round(c / 17) * 17) for c in colour) for colour in row] for row in rows]
    write_gif(path, rows)


# --- The icon theme's set: true colour PNGs and an SVG of the same drawing ---------------------------

APP_ID = "org.quillpost.Quillpost"  # the desktop entry's and the metainfo's name too
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def render_rgba(size, samples):
    """The drawing at size x size with its edges' coverage as alpha, so it sits well on any panel."""
    rows = []
    count = samples * samples
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = drawing((px + (sx + 0.5) / samples) / size,
                                     (py + (sy + 0.5) / samples) / size)
                    if colour is not None:
                        hits += 1
                        total = [a + b for a, b in zip(total, colour)]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / hits) for c in total) + (round(255 * hits / count),))
        rows.append(row)
    return rows


def write_rgba_png(path, rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for pixel in row:
            raw.extend(pixel)
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def _hex(colour):
    return "#%02x%02x%02x" % colour


def svg_text(scale=256):
    """The drawing as SVG shapes, each the exact outline of the regions drawing() colours."""
    def pt(u, v):
        return "%.3f,%.3f" % (u * scale, v * scale)

    # The envelope: a dark-blue frame, the light-blue paper, the flap's two lines (clipped to it).
    left, top, right, bottom = 0.06, 0.30, 0.82, 0.86
    edge, middle_u, middle_v = 0.035, (0.06 + 0.82) / 2, 0.62
    # The quill, in its own frame: t along the axis from the nib, s across it.
    x0, y0, x1, y1 = 0.40, 0.70, 0.95, 0.05
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)

    def q(t, s):
        return pt(x0 + t * dx - s * dy / length, y0 + t * dy + s * dx / length)

    def half(t):
        return 0.115 * math.sin(math.pi * (t - 0.16) / 0.84) ** 0.6

    steps = [0.16 + 0.84 * i / 64 for i in range(65)]
    vane = [q(t, half(t)) for t in steps] + [q(t, 0) for t in reversed(steps)]
    shade = [q(t, -0.6 * half(t)) for t in steps] + [q(t, 0) for t in reversed(steps)]
    barbs = []
    for k in range(0, 13):
        barbs.append(" ".join([q(k / 11, 0), q((k + 0.12) / 11, 0),
                               q((k + 0.12 - 0.84) / 11, 0.12), q((k - 0.84) / 11, 0.12)]))
    shaft = [q(0.16, 0.011), q(1, 0.011), q(1, -0.011), q(0.16, -0.011)]
    nib = [q(0, 0), q(0.16, 0.035), q(0.16, -0.035)]
    w = (right - left) * scale
    h = (bottom - top) * scale
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (scale, scale, scale, scale),
        '  <title>Quillpost</title>',
        '  <defs>',
        '    <clipPath id="paper"><rect x="%.3f" y="%.3f" width="%.3f" height="%.3f"/></clipPath>'
        % (left * scale, top * scale, w, h),
        '    <clipPath id="vane"><polygon points="%s"/></clipPath>' % " ".join(vane),
        '  </defs>',
        '  <rect x="%.3f" y="%.3f" width="%.3f" height="%.3f" fill="%s"/>'
        % (left * scale, top * scale, w, h, _hex(DARK_BLUE)),
        '  <rect x="%.3f" y="%.3f" width="%.3f" height="%.3f" fill="%s"/>'
        % ((left + edge) * scale, (top + edge) * scale, w - 2 * edge * scale, h - 2 * edge * scale,
           _hex(LIGHT_BLUE)),
        '  <polyline points="%s %s %s" fill="none" stroke="%s" stroke-width="%.3f" '
        'stroke-linecap="round" stroke-linejoin="round" clip-path="url(#paper)"/>'
        % (pt(left, top), pt(middle_u, middle_v), pt(right, top), _hex(DARK_BLUE), 0.044 * scale),
        '  <polygon points="%s" fill="%s"/>' % (" ".join(shade), _hex(VANE_SHADE)),
        '  <polygon points="%s" fill="%s"/>' % (" ".join(vane), _hex(WHITE)),
        '  <g clip-path="url(#vane)" fill="%s">' % _hex(VANE_SHADE),
    ]
    lines += ['    <polygon points="%s"/>' % b for b in barbs]
    lines += [
        '  </g>',
        '  <polygon points="%s" fill="%s"/>' % (" ".join(shaft), _hex(SHAFT)),
        '  <polygon points="%s" fill="%s"/>' % (" ".join(nib), _hex(NIB)),
        '</svg>',
        '',
    ]
    return "\n".join(lines)


def write_theme_icons(folder):
    for size in THEME_SIZES:
        apps = os.path.join(folder, "%dx%d" % (size, size), "apps")
        os.makedirs(apps, exist_ok=True)
        # Small sizes need more samples per pixel for smooth edges; large ones have pixels to spare.
        write_rgba_png(os.path.join(apps, APP_ID + ".png"), render_rgba(size, 4 if size <= 128 else 2))
    scalable = os.path.join(folder, "scalable", "apps")
    os.makedirs(scalable, exist_ok=True)
    with open(os.path.join(scalable, APP_ID + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg_text())


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "icon"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "about"), exist_ok=True)
    write_icon(os.path.join(HERE, "icon", "quillpost.png"))
    write_theme_icons(os.path.join(HERE, "icon", "hicolor"))
    write_about(os.path.join(HERE, "about", "about.gif"))
    for scale in (1.5, 2):
        write_about(os.path.join(HERE, "about", "about@%gx.gif" % scale), scale)
