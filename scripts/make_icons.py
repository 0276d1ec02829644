#!/usr/bin/env python3
"""Draws the program's own icons and writes src/app/icons/<size>/<Name>.png and src/app/icons.qrc.

Plain Python (zlib for PNG), no other modules. Every glyph is built from signed-distance shapes on a
24 x 24 unit grid and rendered with analytic anti-aliasing at each size, so 16, 24, 32 and 64 pixel
versions come from one drawing. Flat colours, transparent background.

The PNGs and the .qrc are committed; the build does not run this script. Run it after changing a
drawing:  python3 scripts/make_icons.py
"""
import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ICON_DIR = ROOT / "src" / "app" / "icons"
QRC = ROOT / "src" / "app" / "icons.qrc"

# ---------------------------------------------------------------- colours (r, g, b)
BLUE = (0x2F, 0x6F, 0xD0)
DARKBLUE = (0x1E, 0x4C, 0x96)
LIGHTBLUE = (0xCF, 0xE0, 0xF7)
GREEN = (0x2E, 0x9E, 0x4F)
RED = (0xD6, 0x3B, 0x3B)
ORANGE = (0xEE, 0x9A, 0x2A)
YELLOW = (0xF4, 0xBC, 0x2C)
FOLDER = (0xE9, 0xB0, 0x3E)
FOLDERBACK = (0xC9, 0x8A, 0x1E)
SLATE = (0x5A, 0x67, 0x7D)
GREY = (0x9A, 0xA3, 0xB2)
LIGHTGREY = (0xC9, 0xCE, 0xD6)
WHITE = (0xFF, 0xFF, 0xFF)
INDIGO = (0x4B, 0x5F, 0xB0)
LEDGREEN = (0x2C, 0xC8, 0x3E)
LEDGREENDARK = (0x14, 0x7A, 0x26)
LEDGREENLIGHT = (0xB8, 0xF5, 0xC0)
LEDGREYDARK = (0x3A, 0x3F, 0x46)
LEDGREY = (0x5E, 0x64, 0x6D)
LEDGREYLIGHT = (0x8C, 0x92, 0x9B)


# ---------------------------------------------------------------- signed-distance shapes
# A shape is a function (x, y) -> distance in grid units, negative inside.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return f


def rotated_box(cx, cy, w, h, angle, r=0.0):
    inner = box(-w / 2, -h / 2, w / 2, h / 2, r)
    c, s = math.cos(angle), math.sin(angle)
    return lambda x, y: inner((x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c)


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def f(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2
    return f


def polyline(points, width):
    return union(*[segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)])


def polygon(points):
    n = len(points)

    def f(x, y):
        d = float("inf")
        sign = 1.0
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            c1 = y >= ay
            c2 = y < by
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                sign = -sign
        return sign * d
    return f


def ring(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2


def grow(shape, amount):
    return lambda x, y: shape(x, y) - amount


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def subtract(shape, *cut):
    return lambda x, y: max(shape(x, y), -min(c(x, y) for c in cut))


def star(cx, cy, outer, inner, points=5, turn=-math.pi / 2):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = turn + i * math.pi / points
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


# ---------------------------------------------------------------- rendering

def render(layers, size, grid=24.0):
    """layers: list of (shape, (r, g, b)) painted in order. Returns rows of RGBA bytes."""
    scale = size / grid
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied
    for shape, colour in layers:
        alpha_max = colour[3] if len(colour) > 3 else 1.0
        cr, cg, cb = (c / 255.0 for c in colour[:3])
        for py in range(size):
            y = (py + 0.5) / scale
            for px in range(size):
                x = (px + 0.5) / scale
                d = shape(x, y) * scale
                a = max(0.0, min(1.0, 0.5 - d)) * alpha_max
                if a <= 0.0:
                    continue
                p = pixels[py * size + px]
                k = 1.0 - a
                p[0] = cr * a + p[0] * k
                p[1] = cg * a + p[1] * k
                p[2] = cb * a + p[2] * k
                p[3] = a + p[3] * k
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r, g, b, a = pixels[py * size + px]
            if a > 0:
                row += bytes((round(255 * r / a), round(255 * g / a), round(255 * b / a), round(255 * a)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, rows, size):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)


# ---------------------------------------------------------------- shared parts

def plus_badge(cx, cy, colour=GREEN):
    """A round badge with a white plus; returns (cut-out for the glyph below, layers)."""
    disc = circle(cx, cy, 5.2)
    cross = union(segment(cx - 2.8, cy, cx + 2.8, cy, 1.9), segment(cx, cy - 2.8, cx, cy + 2.8, 1.9))
    return grow(disc, 1.3), [(disc, colour), (cross, WHITE)]


def cross_badge(cx, cy, colour=RED):
    """A round badge with a white X; returns (cut-out for the glyph below, layers)."""
    disc = circle(cx, cy, 5.2)
    d = 2.0
    cross = union(segment(cx - d, cy - d, cx + d, cy + d, 1.9), segment(cx - d, cy + d, cx + d, cy - d, 1.9))
    return grow(disc, 1.3), [(disc, colour), (cross, WHITE)]


def window_glyph(x0, y0, x1, y1, frame=BLUE):
    """A small application window: coloured frame with a title bar, white client area."""
    outer = box(x0, y0, x1, y1, 1.6)
    t = 2.0 if (y1 - y0) < 11 else 2.4
    inner = box(x0 + 1.6, y0 + 1.6 + t, x1 - 1.6, y1 - 1.6, 0.4)
    return outer, [(outer, frame), (inner, WHITE)]


def person(cx, top, colour=BLUE):
    head = circle(cx, top + 3.8, 3.8)
    body = intersect(box(cx - 7, top + 8.6, cx + 7, top + 20, 5.5), box(cx - 8, top + 8.6, cx + 8, top + 16.4))
    return union(head, body)


def arrow(x, y_from, y_to, width=2.6, head=4.2):
    """A vertical arrow from y_from to y_to (the head at y_to)."""
    direction = 1 if y_to > y_from else -1
    base = y_to - direction * head
    stem = segment(x, y_from, x, base + direction * 0.2, width)
    tip = polygon([(x - head, base), (x + head, base), (x, y_to)])
    return union(stem, tip)


def plug():
    cable = segment(1.5, 12.0, 6.5, 12.0, 2.8)
    body = box(5.5, 5.5, 15.0, 18.5, 2.4)
    prongs = union(box(14.5, 7.8, 21.5, 10.2, 0.6), box(14.5, 13.8, 21.5, 16.2, 0.6))
    return union(cable, body, prongs)


def gear(cx, cy, colour):
    teeth = [rotated_box(cx, cy, 3.6, 19.6, k * math.pi / 4, 0.8) for k in range(4)]
    wheel = union(circle(cx, cy, 7.2), *teeth)
    return subtract(wheel, circle(cx, cy, 3.0))


# ---------------------------------------------------------------- the glyphs

def icon_connect():
    return [(plug(), GREEN)]


def icon_disconnect():
    cut, badge = cross_badge(17.6, 17.6)
    return [(subtract(plug(), cut), RED)] + badge


def icon_new_profile():
    cut, badge = plus_badge(17.6, 17.6)
    return [(subtract(person(9.5, 2.0), cut), BLUE)] + badge


def icon_options():
    return [(gear(12, 12, SLATE), SLATE)]


def icon_downloads():
    back = union(box(2.0, 4.0, 11.0, 9.0, 1.4), box(2.0, 6.5, 22.0, 20.5, 1.6))
    front = box(2.0, 8.5, 22.0, 20.5, 1.6)
    arr = arrow(12.0, 9.5, 18.6, 2.6, 3.8)
    return [(back, FOLDERBACK), (front, FOLDER), (grow(arr, 0.9), FOLDER), (arr, BLUE)]


def icon_transfers(up_colour, down_colour):
    up = arrow(7.5, 21.0, 3.0)
    down = arrow(16.5, 3.0, 21.0)
    return [(up, up_colour), (down, down_colour)]


def icon_notify():
    body = union(circle(12.0, 10.5, 6.3), box(5.7, 10.5, 18.3, 17.0))
    rim = box(3.0, 16.0, 21.0, 19.0, 1.4)
    clapper = circle(12.0, 20.6, 2.2)
    knob = circle(12.0, 3.6, 1.7)
    return [(union(body, rim, clapper, knob), ORANGE)]


def icon_favorites():
    return [(star(12.0, 12.8, 10.6, 4.5), YELLOW)]


def icon_new_session():
    outer, layers = window_glyph(2.0, 3.0, 20.0, 18.0)
    cut, badge = plus_badge(18.0, 18.0)
    layers = [(subtract(s, cut), c) for s, c in layers]
    return layers + badge


def icon_exit():
    door = polyline([(13.0, 4.0), (4.0, 4.0), (4.0, 20.0), (13.0, 20.0)], 2.6)
    stem = segment(9.0, 12.0, 16.5, 12.0, 2.8)
    tip = polygon([(15.5, 6.8), (22.0, 12.0), (15.5, 17.2)])
    return [(door, SLATE), (union(stem, tip), RED)]


def icon_copy():
    back = box(3.0, 2.5, 14.5, 16.5, 1.2)
    front = box(9.0, 7.5, 21.0, 21.5, 1.2)
    lines = union(*[segment(11.8, y, 18.2, y, 1.4) for y in (11.5, 14.5, 17.5)])
    return [(subtract(back, grow(front, 1.2)), GREY), (front, SLATE),
            (box(10.4, 8.9, 19.6, 20.1, 0.4), WHITE), (lines, BLUE)]


def icon_list():
    bullets = union(*[box(2.5, y - 1.6, 5.7, y + 1.6, 0.6) for y in (5.5, 12.0, 18.5)])
    lines = union(*[segment(9.0, y, 21.0, y, 2.6) for y in (5.5, 12.0, 18.5)])
    return [(bullets, SLATE), (lines, BLUE)]


def hash_sign(cx, cy, size, width):
    s = size / 2
    v1 = segment(cx - s * 0.30, cy - s, cx - s * 0.55, cy + s, width)
    v2 = segment(cx + s * 0.55, cy - s, cx + s * 0.30, cy + s, width)
    h1 = segment(cx - s * 0.95, cy - s * 0.38, cx + s * 1.0, cy - s * 0.38, width)
    h2 = segment(cx - s * 1.0, cy + s * 0.38, cx + s * 0.95, cy + s * 0.38, width)
    return union(v1, v2, h1, h2)


def icon_join():
    h = hash_sign(10.0, 10.5, 16.0, 2.5)
    cut, badge = plus_badge(17.8, 17.8)
    return [(subtract(h, cut), BLUE)] + badge


def bubble(x0, y0, x1, y1, tail):
    return union(box(x0, y0, x1, y1, min(4.0, (y1 - y0) / 2.6)), polygon(tail))


def icon_query():
    b = bubble(2.0, 3.5, 22.0, 17.5, [(6.0, 16.0), (4.5, 22.0), (12.0, 16.0)])
    dots = union(*[circle(x, 10.5, 1.55) for x in (7.0, 12.0, 17.0)])
    return [(b, BLUE), (dots, WHITE)]


def icon_whois():
    lens = circle(10.0, 10.0, 6.4)
    return [(lens, LIGHTBLUE), (ring(lens, 2.6), SLATE),
            (segment(14.8, 14.8, 20.8, 20.8, 3.6), SLATE)]


def icon_send_to_all():
    cone = polygon([(3.0, 9.0), (8.0, 9.0), (16.0, 4.0), (16.0, 20.0), (8.0, 15.0), (3.0, 15.0)])
    handle = segment(7.5, 15.5, 9.5, 20.5, 2.6)
    waves = union(segment(19.0, 8.0, 21.5, 5.5, 1.8), segment(19.0, 12.0, 22.5, 12.0, 1.8),
                  segment(19.0, 16.0, 21.5, 18.5, 1.8))
    return [(union(cone, handle), BLUE), (waves, ORANGE)]


def icon_nick():
    tag = grow(polygon([(3.4, 12.0), (8.6, 6.0), (21.0, 6.0), (21.0, 18.0), (8.6, 18.0)]), 1.0)
    hole = circle(8.2, 12.0, 1.8)
    lines = union(segment(12.0, 10.0, 19.0, 10.0, 1.6), segment(12.0, 14.0, 17.0, 14.0, 1.6))
    return [(subtract(tag, hole), ORANGE), (lines, WHITE)]


def icon_away():
    moon = subtract(circle(11.0, 12.5, 9.0), circle(16.0, 8.0, 7.6))
    sparkle = star(18.5, 16.5, 3.2, 1.2, 4, 0)
    return [(moon, INDIGO), (sparkle, YELLOW)]


def icon_logfiles():
    page = polygon([(4.0, 2.0), (14.5, 2.0), (20.0, 7.5), (20.0, 22.0), (4.0, 22.0)])
    fold = polygon([(14.5, 2.0), (20.0, 7.5), (14.5, 7.5)])
    inner = grow(page, -1.5)
    lines = union(*[segment(7.5, y, 16.5, y, 1.5) for y in (11.0, 14.0, 17.0)])
    return [(page, SLATE), (inner, WHITE), (fold, SLATE), (lines, BLUE)]


def icon_cascade():
    back_outer, back = window_glyph(2.0, 2.0, 15.5, 13.0, SLATE)
    front_outer, front = window_glyph(8.5, 10.0, 22.0, 21.5, BLUE)
    back = [(subtract(s, grow(front_outer, 1.2)), c) for s, c in back]
    return back + front


def icon_tile():
    layers = []
    for x0, y0 in ((2.0, 2.0), (12.5, 2.0), (2.0, 12.5), (12.5, 12.5)):
        layers += window_glyph(x0, y0, x0 + 9.5, y0 + 9.5, BLUE)[1]
    return layers


def icon_minimize_all():
    down = arrow(12.0, 2.5, 12.5, 2.8, 4.4)
    bars = union(box(2.0, 16.5, 10.5, 21.0, 1.0), box(13.5, 16.5, 22.0, 21.0, 1.0))
    return [(down, SLATE), (bars, BLUE)]


def icon_website():
    disc = circle(12.0, 12.0, 9.4)
    meridian = lambda x, y: (math.hypot((x - 12.0) / 0.45, y - 12.0) - 9.4) * 0.45
    lines = union(ring(disc, 1.9), ring(meridian, 1.7), segment(12.0, 2.6, 12.0, 21.4, 1.7),
                  intersect(union(segment(2.0, 12.0, 22.0, 12.0, 1.7), segment(2.0, 7.6, 22.0, 7.6, 1.5),
                                  segment(2.0, 16.4, 22.0, 16.4, 1.5)), disc))
    return [(disc, LIGHTBLUE), (lines, BLUE)]


def icon_about():
    disc = circle(12.0, 12.0, 10.0)
    dot = circle(12.0, 6.9, 1.7)
    stem = union(box(10.6, 10.0, 13.4, 17.8, 0.5), box(9.2, 10.0, 12.4, 11.6, 0.4), box(9.2, 16.4, 14.8, 18.0, 0.4))
    return [(disc, BLUE), (union(dot, stem), WHITE)]


def icon_open():
    return window_glyph(2.5, 3.5, 21.5, 20.5, BLUE)[1]


def icon_lock():
    shackle = intersect(ring(circle(12.0, 9.5, 5.0), 2.6), box(0.0, 0.0, 24.0, 11.0))
    legs = union(segment(7.0, 9.5, 7.0, 12.0, 2.6), segment(17.0, 9.5, 17.0, 12.0, 2.6))
    body = box(4.5, 11.0, 19.5, 21.5, 2.0)
    hole = union(circle(12.0, 15.2, 1.7), segment(12.0, 15.2, 12.0, 18.6, 1.4))
    return [(union(shackle, legs), SLATE), (subtract(body, hole), YELLOW)]


def icon_led_on():
    # drawn on a 16-unit grid: a lit green dot with a soft highlight
    return [(circle(8.0, 8.0, 5.6), LEDGREENDARK), (circle(8.0, 8.0, 4.6), LEDGREEN),
            (circle(6.6, 6.5, 1.8), LEDGREENLIGHT + (0.85,))]


def icon_led_off():
    return [(circle(8.0, 8.0, 5.6), LEDGREYDARK), (circle(8.0, 8.0, 4.6), LEDGREY),
            (circle(6.6, 6.5, 1.8), LEDGREYLIGHT + (0.6,))]


def icon_app():
    back = bubble(8.0, 1.5, 22.5, 13.0, [(16.0, 11.5), (20.5, 16.5), (20.0, 11.0)])
    front = bubble(1.5, 6.5, 17.5, 19.0, [(4.5, 17.5), (3.5, 23.0), (10.5, 17.5)])
    dots = union(*[circle(x, 12.8, 1.45) for x in (5.6, 9.5, 13.4)])
    return [(subtract(back, grow(front, 1.3)), GREEN), (front, BLUE), (dots, WHITE)]


# component name -> drawing. Toolbar buttons and menu items of the main window carry their own
# component's name; components that show the same picture share one drawing.
ICONS = {
    # toolbar
    "stopbutton": icon_disconnect,
    "Connectbutton": icon_connect,
    "Newbutton": icon_new_profile,
    "optionsbutton": icon_options,
    "downloadsbutton": icon_downloads,
    "files_none": lambda: icon_transfers(LIGHTGREY, LIGHTGREY),
    "files_in": lambda: icon_transfers(LIGHTGREY, GREEN),
    "files_out": lambda: icon_transfers(BLUE, LIGHTGREY),
    "Notifybutton": icon_notify,
    "SpeedButton1": icon_favorites,
    # File
    "Newsession1": icon_new_session,
    "Newprofile1": icon_new_profile,
    "Connect2": icon_connect,
    "Disconnect2": icon_disconnect,
    "Options1": icon_options,
    "Exit1": icon_exit,
    # Edit
    "Copyall1": icon_copy,
    # Commands
    "List1": icon_list,
    "Join1": icon_join,
    "Query1": icon_query,
    "WhoIs1": icon_whois,
    "Notify1": icon_notify,
    "Sendtoall1": icon_send_to_all,
    "Nick1": icon_nick,
    "Away1": icon_away,
    # Window
    "Logfiles1": icon_logfiles,
    "Downloads1": icon_downloads,
    "Filetransfers1": lambda: icon_transfers(BLUE, GREEN),
    "WindowCascadeItem": icon_cascade,
    "WindowTileItem": icon_tile,
    "Minimizeall1": icon_minimize_all,
    # Help
    "VisittheWebsite1": icon_website,
    "HelpAboutItem": icon_about,
    # tray menu
    "Open1": icon_open,
    "Lock1": icon_lock,
    "Exit2": icon_exit,
}

SIZES = (16, 24)
APP_SIZES = (16, 24, 32, 64)


def main():
    entries = []

    def emit(name, layers, size, grid=24.0):
        rel = f"{size}/{name}.png"
        write_png(ICON_DIR / rel, render(layers, size, grid), size)
        entries.append(rel)

    for name, draw in ICONS.items():
        for size in SIZES:
            emit(name, draw(), size)
    for size in SIZES:
        emit("LEDON", icon_led_on(), size, 16.0)
        emit("LEDOFF", icon_led_off(), size, 16.0)
    for size in APP_SIZES:
        emit("tova", icon_app(), size)

    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '  <qresource prefix="/icons">']
    lines += [f'    <file alias="{rel}">icons/{rel}</file>' for rel in sorted(entries)]
    lines += ['  </qresource>', '</RCC>', '']
    QRC.write_text("\n".join(lines))
    print(f"wrote {len(entries)} images and {QRC.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
