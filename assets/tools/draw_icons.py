#!/usr/bin/env python3
"""Draws the server's icons: the listing icons (16 and 32 pixels, PNG) and the
server mark (16, 32 and 48 pixels in one ICO file).

usage: draw_icons.py [ASSET_DIR]   (default: the assets/ directory above this script)

Every picture is drawn on a 16-unit grid and rendered at each size with 4 x 4
samples per pixel, so edges that lie on the grid stay sharp at 16 and 32
pixels. The output depends on nothing but this script: running it again
writes the same bytes. Standard library only (struct, zlib).
"""

import math
import os
import struct
import sys
import zlib

GRID = 16.0
SAMPLES = 4

# Colours, RGBA.
OUTLINE = (84, 94, 108, 255)
PAPER = (255, 255, 255, 255)
FOLD = (214, 220, 228, 255)
INK = (70, 118, 176, 255)
NOTE = (104, 62, 176, 255)
FOLDER_BACK = (222, 160, 38, 255)
FOLDER_FRONT = (248, 200, 72, 255)
FOLDER_EDGE = (160, 108, 22, 255)
BLUE_BACK = (52, 118, 200, 255)
BLUE_FRONT = (96, 160, 232, 255)
BLUE_EDGE = (30, 78, 146, 255)
SKY = (190, 226, 255, 255)
SUN = (255, 200, 40, 255)
HILL = (60, 150, 72, 255)
HILL_FAR = (120, 186, 110, 255)
FILM = (44, 50, 58, 255)
HOLE = (210, 216, 224, 255)
PLAY = (255, 255, 255, 255)
RACK = (52, 62, 76, 255)
RACK_EDGE = (28, 34, 42, 255)
RACK_TOP = (92, 106, 124, 255)
SLOT = (150, 162, 178, 255)
LED_GREEN = (64, 220, 96, 255)
LED_AMBER = (255, 170, 30, 255)


# --- shapes: predicates on grid coordinates, with a bounding box -------------

class Shape:
    def __init__(self, inside, box):
        self.inside = inside
        self.box = box  # x0, y0, x1, y1


def rect(x0, y0, x1, y1):
    return Shape(lambda x, y: x0 <= x < x1 and y0 <= y < y1, (x0, y0, x1, y1))


def round_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return Shape(inside, (x0, y0, x1, y1))


def circle(cx, cy, r):
    return Shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r,
                 (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u = dx * ca + dy * sa
        v = -dx * sa + dy * ca
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0
    r = max(rx, ry)
    return Shape(inside, (cx - r, cy - r, cx + r, cy + r))


def polygon(points):
    n = len(points)

    def inside(x, y):
        c = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(inside, (min(xs), min(ys), max(xs), max(ys)))


def stroke(points, width, closed=False):
    """The points within width / 2 of the polyline (square ends)."""
    segs = list(zip(points, points[1:]))
    if closed:
        segs.append((points[-1], points[0]))
    h = width / 2.0

    def near(x, y, a, b):
        ax, ay = a
        bx, by = b
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = ((x - ax) * dx + (y - ay) * dy) / length2 if length2 else 0.0
        t = min(max(t, 0.0), 1.0)
        px, py = ax + t * dx, ay + t * dy
        # Square caps: measure along and across the segment separately.
        length = math.sqrt(length2) or 1.0
        along = ((x - ax) * dx + (y - ay) * dy) / length
        across = abs((x - ax) * dy - (y - ay) * dx) / length
        if -h <= along <= length + h and across <= h:
            return True
        return (x - px) ** 2 + (y - py) ** 2 <= h * h

    def inside(x, y):
        return any(near(x, y, a, b) for a, b in segs)
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(inside, (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h))


# --- canvas ------------------------------------------------------------------

class Canvas:
    def __init__(self, size):
        self.size = size
        # Premultiplied RGBA in 0..1.
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, shape, color):
        n = self.size
        unit = GRID / n
        x0, y0, x1, y1 = shape.box
        px0 = max(0, int(math.floor(x0 / unit)) - 1)
        py0 = max(0, int(math.floor(y0 / unit)) - 1)
        px1 = min(n, int(math.ceil(x1 / unit)) + 1)
        py1 = min(n, int(math.ceil(y1 / unit)) + 1)
        r, g, b, a = (c / 255.0 for c in color)
        step = unit / SAMPLES
        for py in range(py0, py1):
            for px in range(px0, px1):
                hits = 0
                for sy in range(SAMPLES):
                    y = py * unit + (sy + 0.5) * step
                    for sx in range(SAMPLES):
                        if shape.inside(px * unit + (sx + 0.5) * step, y):
                            hits += 1
                if hits == 0:
                    continue
                cover = a * hits / (SAMPLES * SAMPLES)
                p = self.px[py * n + px]
                keep = 1.0 - cover
                p[0] = r * cover + p[0] * keep
                p[1] = g * cover + p[1] * keep
                p[2] = b * cover + p[2] * keep
                p[3] = cover + p[3] * keep

    def rgba_rows(self):
        """Rows top to bottom of straight (not premultiplied) RGBA bytes."""
        n = self.size
        rows = []
        for y in range(n):
            row = bytearray()
            for x in range(n):
                r, g, b, a = self.px[y * n + x]
                if a <= 0.0:
                    row += b"\x00\x00\x00\x00"
                    continue
                row += bytes((round(min(r / a, 1.0) * 255), round(min(g / a, 1.0) * 255),
                              round(min(b / a, 1.0) * 255), round(min(a, 1.0) * 255)))
            rows.append(bytes(row))
        return rows


# --- pictures ----------------------------------------------------------------

def page(c):
    """A sheet with its top right corner folded over."""
    outline = [(3.5, 1.5), (9.5, 1.5), (12.5, 4.5), (12.5, 14.5), (3.5, 14.5)]
    c.fill(polygon(outline), PAPER)
    c.fill(polygon([(9.5, 1.5), (12.5, 4.5), (9.5, 4.5)]), FOLD)
    c.fill(stroke(outline, 1.0, closed=True), OUTLINE)
    c.fill(stroke([(9.5, 1.5), (9.5, 4.5), (12.5, 4.5)], 1.0), OUTLINE)


def draw_default(c):
    page(c)


def draw_text(c):
    page(c)
    for y, x1 in ((6.5, 11.0), (8.5, 11.0), (10.5, 11.0), (12.5, 9.0)):
        c.fill(rect(5.0, y - 0.5, x1, y + 0.5), INK)
    c.fill(rect(5.0, 4.0, 8.0, 5.0), INK)


def draw_audio(c):
    """Two beamed eighth notes."""
    c.fill(polygon([(7.0, 3.5), (14.0, 1.5), (14.0, 4.0), (7.0, 6.0)]), NOTE)
    c.fill(rect(7.0, 4.0, 8.0, 12.5), NOTE)
    c.fill(rect(13.0, 2.0, 14.0, 10.5), NOTE)
    c.fill(ellipse(5.6, 12.6, 2.5, 1.8, -25), NOTE)
    c.fill(ellipse(11.6, 10.6, 2.5, 1.8, -25), NOTE)


def folder(c, back, front, edge, x0, y0, x1, y1, tab_w):
    """Back panel with a tab on its top left, the lower front panel over it."""
    back_path = [(x0, y0), (x0 + tab_w, y0), (x0 + tab_w + 1.5, y0 + 1.5),
                 (x1, y0 + 1.5), (x1, y1), (x0, y1)]
    c.fill(polygon(back_path), back)
    c.fill(stroke(back_path, 1.0, closed=True), edge)
    front_top = y0 + 3.5
    front_path = [(x0, front_top), (x1, front_top), (x1, y1), (x0, y1)]
    c.fill(polygon(front_path), front)
    c.fill(stroke(front_path, 1.0, closed=True), edge)


def draw_folder_h(c):
    folder(c, FOLDER_BACK, FOLDER_FRONT, FOLDER_EDGE, 1.5, 2.5, 14.5, 13.5, 4.5)


def draw_folder_v(c):
    folder(c, BLUE_BACK, BLUE_FRONT, BLUE_EDGE, 3.5, 0.5, 12.5, 15.5, 3.5)


def draw_img(c):
    """A framed landscape: sky, sun, two hills."""
    c.fill(rect(1.5, 2.5, 14.5, 13.5), SKY)
    c.fill(circle(11.0, 6.0, 1.9), SUN)
    c.fill(polygon([(7.0, 13.5), (10.5, 8.5), (14.5, 13.5)]), HILL_FAR)
    c.fill(polygon([(1.5, 13.5), (1.5, 11.5), (5.5, 6.5), (10.0, 13.5)]), HILL)
    c.fill(stroke([(1.5, 2.5), (14.5, 2.5), (14.5, 13.5), (1.5, 13.5)], 1.0, closed=True),
           OUTLINE)


def draw_video(c):
    """A film frame with sprocket holes and a play triangle."""
    c.fill(round_rect(1.0, 2.0, 15.0, 14.0, 1.0), FILM)
    for y in (3.0, 6.0, 9.0, 12.0):
        c.fill(rect(2.0, y, 3.0, y + 1.0), HOLE)
        c.fill(rect(13.0, y, 14.0, y + 1.0), HOLE)
    c.fill(polygon([(6.0, 4.5), (6.0, 11.5), (11.5, 8.0)]), PLAY)


def draw_server(led):
    def draw(c):
        """Three stacked rack units, each with drive slots and a lit lamp."""
        for y0 in (1.0, 6.0, 11.0):
            c.fill(round_rect(1.0, y0, 15.0, y0 + 4.0, 0.75), RACK_EDGE)
            c.fill(rect(2.0, y0 + 1.0, 14.0, y0 + 3.0), RACK)
            c.fill(rect(2.0, y0 + 1.0, 14.0, y0 + 1.5), RACK_TOP)
            for x in (3.0, 5.0, 7.0):
                c.fill(rect(x, y0 + 1.5, x + 1.0, y0 + 3.0), SLOT)
            c.fill(circle(12.0, y0 + 2.0, 1.1), led)
    return draw


LISTING_ICONS = [
    ("0-default.png", draw_default),
    ("audio.png", draw_audio),
    ("g-folder-h.png", draw_folder_h),
    ("g-folder-v.png", draw_folder_v),
    ("img.png", draw_img),
    ("text.png", draw_text),
    ("video.png", draw_video),
]

SERVER_ICONS = [
    ("quorvalen.ico", draw_server(LED_GREEN)),
    ("quorvalen.t.ico", draw_server(LED_AMBER)),
]


# --- file formats --------------------------------------------------------------

def render(draw, size):
    c = Canvas(size)
    draw(c)
    return c.rgba_rows()


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_bytes(rows):
    height = len(rows)
    width = len(rows[0]) // 4
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def dib_bytes(rows):
    """ICO image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_row = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """images: (size, image bytes) in order; a directory entry for each."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("%6u  %s" % (len(data), path))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    assets = argv[1] if len(argv) > 1 else os.path.dirname(here)
    for size in (16, 32):
        for name, draw in LISTING_ICONS:
            write(os.path.join(assets, "quorvalen", "icon.%u" % size, name),
                  png_bytes(render(draw, size)))
    for name, draw in SERVER_ICONS:
        write(os.path.join(assets, name),
              ico_bytes([(size, dib_bytes(render(draw, size))) for size in (16, 32, 48)]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
