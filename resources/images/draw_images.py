#!/usr/bin/env python3
"""Draws Velmora's image strips: the tree's normal images (311), its state
images (312), the Explorer toolbar's buttons (169) and the main window's
standard toolbar (128).

Each image is drawn on a 16-unit grid and rendered at 16 px and at 32 px
(the "@2x" file, which Qt picks on high-DPI screens). Straight edges sit on
whole units so that the 16 px images stay sharp; curves are smoothed by
sampling every pixel 4x4 times. Only the standard library is used, so the
strips can be redrawn anywhere:

    python3 resources/images/draw_images.py
"""

import math
import os
import struct
import zlib

OUT_DIR = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per pixel and axis

# Colours (r, g, b, a).
CLEAR = (0, 0, 0, 0)
OUTLINE = (48, 56, 72, 255)
SEA = (52, 120, 214, 255)
SEA_DARK = (24, 70, 150, 255)
LAND = (88, 178, 80, 255)
GRID = (215, 232, 255, 255)
METAL = (196, 202, 212, 255)
METAL_DARK = (120, 128, 140, 255)
SLOT = (70, 78, 92, 255)
LED = (60, 200, 70, 255)
GREEN = (36, 160, 56, 255)
GREEN_DARK = (20, 110, 36, 255)
RED = (214, 40, 40, 255)
RED_DARK = (150, 20, 20, 255)
BLUE = (40, 110, 210, 255)
BLUE_DARK = (20, 60, 140, 255)
CHAIN = (150, 150, 160, 255)
CHAIN_DARK = (80, 80, 90, 255)
TUNNEL = (170, 112, 60, 255)
TUNNEL_DARK = (100, 60, 30, 255)
HOLE = (40, 30, 24, 255)
PAGE = (252, 252, 248, 255)
PENCIL = (244, 196, 48, 255)
PENCIL_DARK = (170, 120, 20, 255)
WOOD = (236, 200, 150, 255)
ERASER = (236, 130, 150, 255)
PLUG = (80, 84, 96, 255)
PRONG = (200, 170, 60, 255)
SPARK = (250, 200, 40, 255)
ARROW = (40, 120, 220, 255)
ARROW_DARK = (20, 70, 150, 255)
FOLDER = (246, 206, 96, 255)
FOLDER_BACK = (222, 170, 52, 255)
FOLDER_DARK = (160, 110, 20, 255)
BOARD = (176, 124, 70, 255)
BOARD_DARK = (112, 72, 34, 255)
WHITE = (255, 255, 255, 255)


class Transform:
    """Maps a drawing's own units to the image's units: scale, then rotate
    about the drawing's centre (8, 8), then move."""

    def __init__(self, scale=1.0, dx=0.0, dy=0.0, angle=0.0):
        self.scale, self.dx, self.dy, self.angle = scale, dx, dy, angle

    def then(self, scale=1.0, dx=0.0, dy=0.0):
        # A sub-drawing placed inside this one.
        return Transform(self.scale * scale, self.dx + dx * self.scale, self.dy + dy * self.scale,
                         self.angle)

    def to_local(self, x, y):
        x, y = (x - self.dx) / self.scale, (y - self.dy) / self.scale
        if self.angle:
            c, s = math.cos(-self.angle), math.sin(-self.angle)
            x, y = x - 8, y - 8
            x, y = x * c - y * s + 8, x * s + y * c + 8
        return x, y

    def to_image(self, x, y):
        if self.angle:
            c, s = math.cos(self.angle), math.sin(self.angle)
            x, y = x - 8, y - 8
            x, y = x * c - y * s + 8, x * s + y * c + 8
        return x * self.scale + self.dx, y * self.scale + self.dy


class Canvas:
    """One square image, size px wide, addressed in units of 16 per side."""

    def __init__(self, size):
        self.size = size
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]  # premultiplied
        self.t = Transform()

    def fill(self, inside, box, colour):
        """Paints colour where inside(x, y) holds; box = (x0, y0, x1, y1) bounds
        the shape in the drawing's units."""
        unit = self.size / 16.0
        corners = [self.t.to_image(x, y) for x in (box[0], box[2]) for y in (box[1], box[3])]
        x0 = max(0, int(math.floor(min(c[0] for c in corners) * unit)))
        x1 = min(self.size, int(math.ceil(max(c[0] for c in corners) * unit)))
        y0 = max(0, int(math.floor(min(c[1] for c in corners) * unit)))
        y1 = min(self.size, int(math.ceil(max(c[1] for c in corners) * unit)))
        r, g, b, a = (c / 255.0 for c in colour)
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        ix = (px + (sx + 0.5) / SAMPLES) / unit
                        iy = (py + (sy + 0.5) / SAMPLES) / unit
                        if inside(*self.t.to_local(ix, iy)):
                            hits += 1
                if not hits:
                    continue
                cover = a * hits / (SAMPLES * SAMPLES)
                dr, dg, db, da = self.px[py][px]
                keep = 1.0 - cover
                self.px[py][px] = (r * cover + dr * keep, g * cover + dg * keep,
                                   b * cover + db * keep, cover + da * keep)

    # Shapes, in the drawing's units.
    def rect(self, x0, y0, x1, y1, colour):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, (x0, y0, x1, y1), colour)

    def frame(self, x0, y0, x1, y1, fill, edge):
        self.rect(x0, y0, x1, y1, edge)
        self.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill)

    def ellipse(self, cx, cy, rx, ry, colour):
        self.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0,
                  (cx - rx, cy - ry, cx + rx, cy + ry), colour)

    def disc(self, cx, cy, r, colour):
        self.ellipse(cx, cy, r, r, colour)

    def ring(self, cx, cy, r_out, r_in, colour, start=None, sweep=None):
        """A ring, or an arc of it from angle start (radians, 0 = right,
        clockwise on screen) over sweep."""
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if not r_in <= d <= r_out:
                return False
            if start is None:
                return True
            ang = (math.atan2(y - cy, x - cx) - start) % (2 * math.pi)
            return ang <= sweep
        self.fill(inside, (cx - r_out, cy - r_out, cx + r_out, cy + r_out), colour)

    def polygon(self, points, colour):
        def inside(x, y):
            wind = 0
            n = len(points)
            for i in range(n):
                (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
                if ya <= y < yb or yb <= y < ya:
                    xc = xa + (y - ya) * (xb - xa) / (yb - ya)
                    if xc > x:
                        wind += 1 if yb > ya else -1
            return wind != 0
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.fill(inside, (min(xs), min(ys), max(xs), max(ys)), colour)

    def line(self, xa, ya, xb, yb, width, colour, round_ends=True):
        dx, dy = xb - xa, yb - ya
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(xa + nx, ya + ny), (xb + nx, yb + ny), (xb - nx, yb - ny),
                      (xa - nx, ya - ny)], colour)
        if round_ends:
            self.disc(xa, ya, width / 2, colour)
            self.disc(xb, yb, width / 2, colour)

    def polyline(self, points, width, colour):
        for a, b in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, colour)

    def place(self, scale, dx, dy, draw):
        """Draws a whole drawing scaled and moved inside this one."""
        saved = self.t
        self.t = saved.then(scale, dx, dy)
        draw(self)
        self.t = saved

    def rotated(self, angle, draw):
        saved = self.t
        self.t = Transform(saved.scale, saved.dx, saved.dy, saved.angle + angle)
        draw(self)
        self.t = saved

    def rgba(self):
        rows = []
        for row in self.px:
            out = bytearray()
            for r, g, b, a in row:
                if a <= 0.0:
                    out += b"\0\0\0\0"
                else:
                    out += bytes(min(255, int(round(v / a * 255))) for v in (r, g, b))
                    out.append(min(255, int(round(a * 255))))
            rows.append(bytes(out))
        return rows


# The drawings.
def globe(c):
    c.disc(8, 8, 7.5, SEA_DARK)
    c.disc(8, 8, 6.5, SEA)
    # Two continents, kept inside the sea.
    c.fill(lambda x, y: math.hypot(x - 8, y - 8) <= 6.5 and
           (((x - 5.5) / 2.6) ** 2 + ((y - 6) / 3.2) ** 2 <= 1 or
            ((x - 10.5) / 2.2) ** 2 + ((y - 10) / 2.6) ** 2 <= 1), (1, 1, 15, 15), LAND)
    c.fill(lambda x, y: math.hypot(x - 8, y - 8) <= 6.5 and
           abs(((x - 8) / 3.0) ** 2 + ((y - 8) / 6.5) ** 2 - 1) < 0.18, (1, 1, 15, 15), GRID)
    c.rect(7.5, 1.5, 8.5, 14.5, GRID)
    c.rect(1.5, 7.5, 14.5, 8.5, GRID)


def server(c):
    c.frame(3, 1, 13, 15, METAL, OUTLINE)
    for y in (3, 6, 9):
        c.rect(5, y, 11, y + 1, SLOT)
    c.rect(5, 12, 7, 13, LED)
    c.rect(9, 12, 11, 13, METAL_DARK)


def chain(c):
    c.fill(lambda x, y: abs(((x - 5.5) / 4) ** 2 + ((y - 8) / 2.8) ** 2 - 1) < 0.55,
           (0, 4, 11, 12), CHAIN_DARK)
    c.fill(lambda x, y: abs(((x - 10.5) / 4) ** 2 + ((y - 8) / 2.8) ** 2 - 1) < 0.55,
           (5, 4, 16, 12), SEA_DARK)


def chained_server(c):
    c.place(0.8, 0, 0, server)
    c.place(0.7, 4.8, 6.4, lambda k: (k.ellipse(8, 8, 7.8, 5, (255, 255, 255, 230)), chain(k)))


def tunnel(c):
    # An arched tunnel mouth in a bank of earth.
    c.polygon([(1, 15), (1, 9), (4, 5), (12, 5), (15, 9), (15, 15)], TUNNEL_DARK)
    c.polygon([(2, 15), (2, 9.4), (4.6, 6), (11.4, 6), (14, 9.4), (14, 15)], TUNNEL)
    c.fill(lambda x, y: y < 15 and (y >= 11 and 5 <= x < 11 or
                                    math.hypot(x - 8, y - 11) <= 3), (4, 7, 12, 15), HOLE)


def globe_tunnel(c):
    c.place(0.75, 0, 0, globe)
    c.place(0.6, 6.4, 6.4, tunnel)


def plug(c):
    # A mains plug pointing right: body, cable, two prongs.
    c.rect(1, 7, 5, 9, PLUG)
    c.frame(4, 4, 10, 12, PLUG, OUTLINE)
    c.rect(10, 5, 14, 7, PRONG)
    c.rect(10, 9, 14, 11, PRONG)


def plus(c):
    c.rect(3, 6, 13, 10, GREEN_DARK)
    c.rect(6, 3, 10, 13, GREEN_DARK)
    c.rect(4, 7, 12, 9, GREEN)
    c.rect(7, 4, 9, 12, GREEN)


def cross(c, width=3.2):
    c.line(3, 3, 13, 13, width + 1.2, RED_DARK)
    c.line(13, 3, 3, 13, width + 1.2, RED_DARK)
    c.line(3, 3, 13, 13, width, RED)
    c.line(13, 3, 3, 13, width, RED)


def check(c):
    c.polyline([(2.5, 8.5), (6, 12), (13.5, 3.5)], 3.6, GREEN_DARK)
    c.polyline([(2.5, 8.5), (6, 12), (13.5, 3.5)], 2.4, GREEN)


def broken_plug(c):
    c.place(0.75, -1, 2, plug)
    # The socket, apart from the plug.
    c.frame(11, 3, 15, 13, METAL, OUTLINE)
    c.rect(12, 5, 13, 7, SLOT)
    c.rect(12, 9, 13, 11, SLOT)
    c.polygon([(9, 1), (11, 6), (9.5, 6), (11.5, 10), (8, 5.5), (9.5, 5.5)], SPARK)


def turning_arrow(c):
    # Three quarters of a ring, the arrow head at its clockwise end.
    c.ring(8, 8, 6.5, 3.5, ARROW_DARK, start=math.pi * 0.5, sweep=math.pi * 1.5)
    c.ring(8, 8, 5.8, 4.2, ARROW, start=math.pi * 0.5, sweep=math.pi * 1.5)
    c.polygon([(8, 0.5), (13, 5), (8, 9.5)], ARROW_DARK)
    c.polygon([(8.6, 2), (11.8, 5), (8.6, 8)], ARROW)


def waiting_clock(c):
    # A clock face, its hands at a quarter past: the server waits for its next try.
    c.disc(8, 8, 7, ARROW_DARK)
    c.disc(8, 8, 5.8, WHITE)
    c.line(8, 8, 8, 3.8, 1.6, OUTLINE)
    c.line(8, 8, 11.6, 8, 1.6, OUTLINE)
    c.disc(8, 8, 1.1, ARROW_DARK)


def page_pencil(c):
    c.polygon([(2, 1), (9, 1), (12, 4), (12, 15), (2, 15)], OUTLINE)
    c.polygon([(3, 2), (8.5, 2), (11, 4.5), (11, 14), (3, 14)], PAGE)
    c.polygon([(8, 1), (12, 5), (8, 5)], METAL_DARK)
    for y in (7, 9, 11):
        c.rect(4, y, 9, y + 1, METAL_DARK)

    def pencil(k):
        k.rotated(-math.pi / 4, lambda p: (
            p.rect(6, 1, 10, 3, ERASER), p.rect(6, 3, 10, 11, PENCIL),
            p.rect(6, 3, 7, 11, PENCIL_DARK), p.polygon([(6, 11), (10, 11), (8, 15)], WOOD),
            p.polygon([(7.2, 13.4), (8.8, 13.4), (8, 15)], OUTLINE)))
    c.place(0.75, 5, 3, pencil)


def arrow_up(c):
    shape = [(8, 1), (15, 8), (11, 8), (11, 15), (5, 15), (5, 8), (1, 8)]
    c.polygon(shape, ARROW_DARK)
    c.polygon([(8, 2.5), (12.6, 7), (10, 7), (10, 14), (6, 14), (6, 7), (3.4, 7)], ARROW)


def arrow_down(c):
    c.rotated(math.pi, arrow_up)


def globe_plug(c):
    c.place(0.8, 0, 0, globe)
    c.place(0.6, 6.4, 6.4, lambda k: (k.disc(8, 8, 8, (255, 255, 255, 200)), plug(k)))


def globe_plug_cross(c):
    globe_plug(c)
    c.place(0.55, 7.2, 0, lambda k: cross(k, 3.6))


def add_server(c):
    c.place(0.85, 0, 0, server)
    c.place(0.55, 7.2, 7.2, plus)


def add_tunnel(c):
    c.place(0.85, 0, 0, tunnel)
    c.place(0.55, 7.2, 7.2, plus)


def nothing(c):
    pass


def open_folder(c):
    # The folder's back with its tab, and the front flap tilted open.
    c.polygon([(1, 3), (6, 3), (7.5, 5), (14, 5), (14, 13), (1, 13)], FOLDER_DARK)
    c.polygon([(2, 4), (5.6, 4), (7, 6), (13, 6), (13, 12), (2, 12)], FOLDER_BACK)
    c.polygon([(3.5, 7), (15.5, 7), (13, 14), (0.5, 14)], FOLDER_DARK)
    c.polygon([(4.2, 8), (14.1, 8), (12.3, 13), (1.9, 13)], FOLDER)


def floppy(c):
    c.frame(1, 1, 15, 15, BLUE, BLUE_DARK)
    c.rect(4, 1, 12, 6, METAL)
    c.rect(9, 2, 11, 5, SLOT)
    c.rect(3, 8, 13, 15, PAGE)
    for y in (10, 12):
        c.rect(4, y, 12, y + 1, METAL_DARK)


def page(c, x0, y0, x1, y1):
    c.frame(x0, y0, x1, y1, PAGE, OUTLINE)
    for y in range(y0 + 2, y1 - 1, 2):
        c.rect(x0 + 2, y, x1 - 2, y + 1, METAL_DARK)


def eraser(c):
    # An eraser lying on a slant, its cleaning end down at the left.
    def block(k):
        k.frame(2, 5, 14, 11, ERASER, OUTLINE)
        k.rect(3, 6, 7, 10, PAGE)
        k.rect(7, 5, 8, 11, OUTLINE)
    c.rotated(-math.pi / 5, block)
    c.rect(1, 14, 9, 15, METAL_DARK)


def copy_pages(c):
    page(c, 1, 1, 10, 12)
    page(c, 6, 4, 15, 15)


def paste_board(c):
    c.frame(1, 2, 12, 15, BOARD, BOARD_DARK)
    c.frame(4, 1, 9, 4, METAL, OUTLINE)
    page(c, 6, 6, 15, 15)


def about(c):
    c.disc(8, 8, 7.5, BLUE_DARK)
    c.disc(8, 8, 6.5, BLUE)
    # A question mark: the hook, its stem and the dot.
    c.ring(8, 6.2, 3.3, 1.7, WHITE, start=math.pi * 0.95, sweep=math.pi * 1.55)
    c.rect(7.2, 8.6, 8.8, 10.4, WHITE)
    c.disc(8, 12.2, 1.1, WHITE)


STRIPS = {
    # Normal images by entry kind.
    "normal": [globe, server, chained_server, globe_tunnel],
    # State images by state: the four busy frames sit where the busy state and
    # the three values after it would, so "waiting to reconnect" comes after them.
    "state": [nothing, broken_plug, check, cross] +
             [(lambda q: (lambda c: c.rotated(q * math.pi / 2, turning_arrow)))(q)
              for q in range(4)] + [waiting_clock],
    # Toolbar buttons in the order of the bar.
    "toolbar": [add_server, add_tunnel, cross, page_pencil, arrow_up, arrow_down, globe_plug,
                globe_plug_cross],
    # The main window's standard toolbar: Open, Save, Clear, Copy, Paste, About.
    "mainframe": [open_folder, floppy, eraser, copy_pages, paste_board, about],
}


def write_png(path, rows):
    width, height = len(rows[0]) // 4, len(rows)
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    for name, drawings in STRIPS.items():
        for size, suffix in ((16, ""), (32, "@2x")):
            strip = [b""] * size
            for draw in drawings:
                canvas = Canvas(size)
                draw(canvas)
                strip = [a + b for a, b in zip(strip, canvas.rgba())]
            write_png(os.path.join(OUT_DIR, f"{name}{suffix}.png"), strip)


if __name__ == "__main__":
    main()
