#!/usr/bin/env python3
"""Draws the updater's skin pictures and icon and packs the skin archive.

    make_skin.py SKIN_DIR OUT_DIR

Writes OUT_DIR/skin.zip (the XML files of SKIN_DIR and the pictures, deflated, all at the
archive's root) and OUT_DIR/Updater.ico. Standard library only: shapes are signed distance
fields with one pixel of anti-aliasing, written as 32-bit RGBA PNG.
"""
import math
import pathlib
import struct
import sys
import zipfile
import zlib

BLUE = (0x2F, 0x7C, 0xF6)
BLUE_DARK = (0x1E, 0x63, 0xD6)
GREEN = (0x27, 0xAE, 0x60)
ORANGE = (0xF5, 0x9E, 0x0B)
RED = (0xEB, 0x57, 0x57)
GRAY_FACE = (0xB4, 0xBE, 0xCC)
GRAY_LINE = (0xD0, 0xD5, 0xDD)
GRAY_MARK = (0x9A, 0xA1, 0xAC)
WHITE = (0xFF, 0xFF, 0xFF)


class Canvas:
    """Straight (not premultiplied) RGBA floats, composited with 'over'."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, coverage, colour, alpha=1.0):
        """coverage(x, y) -> 0..1 at pixel centres; colour an RGB tuple or a function of (x, y)."""
        for y in range(self.height):
            for x in range(self.width):
                a = coverage(x + 0.5, y + 0.5) * alpha
                if a <= 0.0:
                    continue
                rgb = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                p = self.px[y * self.width + x]
                out_a = a + p[3] * (1.0 - a)
                for i in range(3):
                    p[i] = (rgb[i] * a + p[i] * p[3] * (1.0 - a)) / out_a if out_a else 0.0
                p[3] = out_a

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                r, g, b, a = self.px[y * self.width + x]
                raw += bytes((round(r), round(g), round(b), round(a * 255)))
        return png_bytes(self.width, self.height, bytes(raw))

    def bgra_rows_bottom_up(self):
        rows = []
        for y in range(self.height - 1, -1, -1):
            row = bytearray()
            for x in range(self.width):
                r, g, b, a = self.px[y * self.width + x]
                row += bytes((round(b), round(g), round(r), round(a * 255)))
            rows.append(bytes(row))
        return b"".join(rows)


def png_bytes(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def cover(sdf):
    """Coverage of a shape given by its signed distance (negative inside)."""
    return lambda x, y: min(1.0, max(0.0, 0.5 - sdf(x, y)))


def rounded_rect(left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hw, hh = (right - left) / 2 - radius, (bottom - top) / 2 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def capsule(x0, y0, x1, y1, r):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def sdf(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - r
    return sdf


def union(*sdfs):
    return lambda x, y: min(f(x, y) for f in sdfs)


def vertical_gradient(top_rgb, bottom_rgb, top, bottom):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - top) / max(1.0, bottom - top)))
        return tuple(a + (b - a) * t for a, b in zip(top_rgb, bottom_rgb))
    return colour


def window_background():
    w, h = 288, 320
    c = Canvas(w, h)
    card = rounded_rect(6, 3, w - 6, h - 7, 10)
    # Soft shadow below and around the card.
    shadow = rounded_rect(6, 5, w - 6, h - 5, 12)
    c.paint(lambda x, y: 0.16 * max(0.0, 1.0 - max(0.0, shadow(x, y)) / 6.0) ** 2
            if shadow(x, y) > -1 else 0.0, (0x30, 0x40, 0x60))
    c.paint(cover(card), WHITE)
    # A light band at the top of the card.
    band = rounded_rect(6, 3, w - 6, 70, 10)
    c.paint(lambda x, y: cover(band)(x, y) * cover(card)(x, y) * max(0.0, 1.0 - (y - 3) / 67.0),
            (0xE8, 0xF1, 0xFE))
    return c


def button_face(width, height, fill, line=None, gradient=None):
    c = Canvas(width, height)
    shape = rounded_rect(1, 1, width - 1, height - 1, (height - 2) / 2)
    if line:
        c.paint(cover(shape), line)
        inner = rounded_rect(2, 2, width - 2, height - 2, (height - 4) / 2)
        c.paint(cover(inner), fill)
    else:
        c.paint(cover(shape), gradient or fill)
    return c


def close_mark():
    c = Canvas(24, 24)
    c.paint(cover(circle(12, 12, 11)), (0xF1, 0xF3, 0xF6))
    c.paint(cover(union(capsule(8, 8, 16, 16, 1.1), capsule(16, 8, 8, 16, 1.1))), GRAY_MARK)
    return c


def badge(size, colour, mark):
    """A round badge with a white mark drawn on a 120-unit grid."""
    c = Canvas(size, size)
    s = size / 120.0
    c.paint(cover(circle(60 * s, 60 * s, 56 * s)), vertical_gradient(colour[0], colour[1], 4 * s, 116 * s))
    c.paint(cover(circle(60 * s, 60 * s, 46 * s)), WHITE, alpha=0.14)
    c.paint(cover(mark(s)), WHITE)
    return c


def mark_up(s):
    return union(capsule(60 * s, 36 * s, 60 * s, 82 * s, 5 * s), capsule(60 * s, 34 * s, 42 * s, 52 * s, 5 * s),
                 capsule(60 * s, 34 * s, 78 * s, 52 * s, 5 * s))


def mark_down(s):
    return union(capsule(60 * s, 32 * s, 60 * s, 72 * s, 5 * s), capsule(60 * s, 74 * s, 42 * s, 56 * s, 5 * s),
                 capsule(60 * s, 74 * s, 78 * s, 56 * s, 5 * s), capsule(40 * s, 88 * s, 80 * s, 88 * s, 5 * s))


def mark_check(s):
    return union(capsule(38 * s, 62 * s, 53 * s, 77 * s, 6 * s), capsule(53 * s, 77 * s, 83 * s, 45 * s, 6 * s))


def mark_exclaim(s):
    return union(capsule(60 * s, 32 * s, 60 * s, 70 * s, 6 * s), circle(60 * s, 86 * s, 7 * s))


def icon_file(canvases):
    """An .ico of 32-bit images (BITMAPINFOHEADER, bottom-up, with an AND mask)."""
    entries, images = [], []
    offset = 6 + 16 * len(canvases)
    for c in canvases:
        mask_row = ((c.width + 31) // 32) * 4
        header = struct.pack("<IiiHHIIiiII", 40, c.width, c.height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        data = header + c.bgra_rows_bottom_up() + b"\0" * (mask_row * c.height)
        entries.append(struct.pack("<BBBBHHII", c.width % 256, c.height % 256, 0, 0, 1, 32, len(data), offset))
        images.append(data)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(canvases)) + b"".join(entries) + b"".join(images)


def main():
    skin_dir, out_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    blue = (BLUE, BLUE_DARK)
    pictures = {
        "bg.png": window_background(),
        "bg_blue.png": button_face(182, 49, BLUE, gradient=vertical_gradient((0x45, 0x8D, 0xF8), BLUE_DARK, 1, 48)),
        "bg_gray.png": button_face(186, 49, GRAY_FACE),
        "bg_red.png": button_face(186, 49, RED, gradient=vertical_gradient((0xF0, 0x6C, 0x6C), (0xD9, 0x44, 0x44), 1, 48)),
        "bg_white.png": button_face(186, 49, WHITE, line=GRAY_LINE),
        "btn_close.png": close_mark(),
        "img_update.png": badge(120, blue, mark_up),
        "img_download.png": badge(120, blue, mark_down),
        "img_complete.png": badge(120, ((0x3C, 0xC4, 0x76), GREEN), mark_check),
        "img_tip.png": badge(120, ((0xF8, 0xB4, 0x3A), ORANGE), mark_exclaim),
    }
    skins = ["UpdaterWnd.xml", "UpdaterWnd_en.xml", "TipsBoxWnd.xml", "TipsBoxWnd_en.xml"]
    archive = out_dir / "skin.zip"
    tmp = archive.with_suffix(".zip.tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in skins:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), (skin_dir / name).read_bytes(),
                       zipfile.ZIP_DEFLATED)
        for name, canvas in pictures.items():
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), canvas.png(), zipfile.ZIP_DEFLATED)
    tmp.replace(archive)
    icon = icon_file([badge(32, blue, mark_up), badge(16, blue, mark_up)])
    (out_dir / "Updater.ico").write_bytes(icon)


if __name__ == "__main__":
    main()
