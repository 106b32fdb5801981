#!/usr/bin/env python3
"""Makes the status window's resources from nothing but this script and ImageMagick's convert:

  HuevantaEnable.bmp, HuevantaDisable.bmp   24-bit pictures (read from the current directory)
  HuevantaStatus.ico                        icon 1: 16x16 in 16 colours, 32x33 in 256 colours
  LinkHand.cur                              cursor 110: 32x32 pointing hand, 16 colours, hot spot (12, 4)

usage: make_status_resources.py OUTDIR

Pure blue marks the links in the pictures: RGB(0,0,254) the product link, RGB(0,0,255) the maker
link, which must lie within the bottom 36 rows of the window's client area. The window finds a link
by an exact colour within 5 pixels of the mouse, so link text is drawn from its own coverage: every
pixel that the glyphs cover at least half is the exact link colour, and only the thin rim around
these cores is blended into the background. The script checks that no exact link colour appears
anywhere else; the tests check that every pixel of link text finds its link.
"""
import os
import struct
import subprocess
import sys

WIDTH, HEIGHT = 300, 200
PRODUCT_BLUE = (0, 0, 254)
MAKER_BLUE = (0, 0, 255)
FONT = "DejaVu-Sans"
FONT_BOLD = "DejaVu-Sans-Bold"

# Where the links may lie: the product link's fixed rectangle and text, and the maker's line.
PRODUCT_AREA = (82, 9, 296, 64)  # left, top, right, bottom (exclusive)
MAKER_AREA = (8, HEIGHT - 32, 292, HEIGHT - 10)


def run_convert(args):
    return subprocess.run(["convert"] + args, check=True, stdout=subprocess.PIPE).stdout


def rgb_hex(c):
    return "#%02X%02X%02X" % c


def render_picture(enabled):
    if enabled:
        accent, badge_fill = (20, 120, 50), (225, 244, 228)
        headline = "Calibration data found"
        lines = ["This monitor carries its factory", "calibration: Huevanta builds its profile."]
        badge = ["stroke-width 4", "stroke %s" % rgb_hex(accent), "fill none",
                 "polyline 26,36 36,47 56,22"]
    else:
        accent, badge_fill = (150, 40, 30), (246, 228, 226)
        headline = "No calibration data"
        lines = ["This monitor carries no factory", "calibration: no profile is built."]
        badge = ["stroke-width 4", "stroke %s" % rgb_hex(accent), "fill none",
                 "line 28,24 52,48", "line 52,24 28,48"]
    draw = []
    # Panel, header band and the rule above the maker line.
    draw += ["fill #F4F6F9", "stroke #B8C0CC", "stroke-width 1", "rectangle 0,0 299,199"]
    draw += ["fill #FFFFFF", "stroke none", "rectangle 1,1 298,68"]
    draw += ["stroke #C8CED8", "line 8,164 291,164"]
    # Status badge at the left of the header.
    draw += ["stroke-width 2", "stroke %s" % rgb_hex(accent), "fill %s" % rgb_hex(badge_fill),
             "circle 40,36 40,10"]
    draw += badge
    # Product mark inside the product link's fixed rectangle: three overlapping primaries.
    draw += ["stroke none", "fill #E03C31A0", "circle 104,28 104,12",
             "fill #2EA84AA0", "circle 122,28 122,12", "fill #2D5BD7A0", "circle 113,43 113,27"]
    args = ["-size", "%dx%d" % (WIDTH, HEIGHT), "xc:white"]
    args += ["-draw", " ".join(draw)]
    args += ["-stroke", "none"]
    # The product name's underline (the name itself is drawn by draw_link_text).
    args += ["-draw", "fill %s rectangle 152,39 256,40" % rgb_hex(PRODUCT_BLUE)]
    args += ["-font", FONT, "-pointsize", "11", "-fill", "#5A6270",
             "-annotate", "+152+56", "monitor colour profiles"]
    # Status text.
    args += ["-font", FONT_BOLD, "-pointsize", "17", "-fill", rgb_hex(accent),
             "-annotate", "+14+98", headline]
    args += ["-font", FONT, "-pointsize", "12", "-fill", "#30363F",
             "-annotate", "+14+122", lines[0], "-annotate", "+14+140", lines[1]]
    # Maker line: plain text, then the address's underline in the maker's blue.
    args += ["-font", FONT, "-pointsize", "12", "-fill", "#5A6270",
             "-annotate", "+14+183", "Made by Talvex:"]
    args += ["-draw", "fill %s rectangle 113,186 238,186" % rgb_hex(MAKER_BLUE)]
    args += ["-depth", "8", "rgb:-"]
    data = run_convert(args)
    assert len(data) == WIDTH * HEIGHT * 3, "convert gave %d bytes" % len(data)
    pixels = [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]
    draw_link_text(pixels, FONT_BOLD, 20, (152, 35), "Huevanta", PRODUCT_BLUE)
    draw_link_text(pixels, FONT, 12, (113, 183), "www.talvex.example", MAKER_BLUE)
    check_link_pixels(pixels, enabled)
    return pixels


# Coverage from which a pixel of link text is the exact link colour.
LINK_CORE = 0.5


def draw_link_text(pixels, font, size, origin, text, colour):
    """Link text over the picture: exact colour where the glyphs cover at least LINK_CORE of a
    pixel, the rest of the anti-aliased rim blended into what lies below."""
    coverage = run_convert(["-size", "%dx%d" % (WIDTH, HEIGHT), "xc:black", "-font", font,
                            "-pointsize", str(size), "-fill", "white",
                            "-annotate", "+%d+%d" % origin, text, "-depth", "8", "gray:-"])
    assert len(coverage) == WIDTH * HEIGHT, "convert gave %d bytes" % len(coverage)
    for i, level in enumerate(coverage):
        if level == 0:
            continue
        a = level / 255.0
        if a >= LINK_CORE:
            pixels[i] = colour
        else:
            pixels[i] = tuple(round(c * a + b * (1 - a)) for c, b in zip(colour, pixels[i]))


def inside(area, x, y):
    return area[0] <= x < area[2] and area[1] <= y < area[3]


def check_link_pixels(pixels, enabled):
    counts = {PRODUCT_BLUE: 0, MAKER_BLUE: 0}
    for i, p in enumerate(pixels):
        if p in counts:
            x, y = i % WIDTH, i // WIDTH
            area = PRODUCT_AREA if p == PRODUCT_BLUE else MAKER_AREA
            if not inside(area, x, y):
                sys.exit("link colour %r outside its area at (%d, %d), enabled=%s" % (p, x, y, enabled))
            counts[p] += 1
    if counts[PRODUCT_BLUE] < 100 or counts[MAKER_BLUE] < 100:
        sys.exit("too few link pixels: %r" % counts)


def write_bmp(path, pixels, width, height):
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y * width + x]
            row += bytes((b, g, r))
        row += b"\0" * (stride - width * 3)
        rows.append(bytes(row))
    image = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(image), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + image)


# The 16 colours of the standard VGA palette, for the 16-colour images.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def dib_image(width, height, bits, palette, indexes, mask):
    """One icon or cursor image: header (double height), palette, colour rows, AND-mask rows."""
    colours = 1 << bits
    pal = palette + [(0, 0, 0)] * (colours - len(palette))
    xor_stride = ((width * bits + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor, andm = bytearray(), bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(xor_stride)
        mrow = bytearray(and_stride)
        for x in range(width):
            idx = indexes[y * width + x]
            if bits == 4:
                row[x // 2] |= idx << (4 if x % 2 == 0 else 0)
            else:
                row[x] = idx
            if mask[y * width + x]:
                mrow[x // 8] |= 0x80 >> (x % 8)
        xor += row
        andm += mrow
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, len(xor) + len(andm),
                         0, 0, 0, 0)
    palbytes = b"".join(bytes((b, g, r, 0)) for r, g, b in pal)
    return header + palbytes + bytes(xor) + bytes(andm)


def write_icon_file(path, kind, images):
    """images: (width, height, colour count, field1, field2, data); kind 1 icon, 2 cursor."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for w, h, ncol, f1, f2, data in images:
        out += struct.pack("<BBBBHHII", w & 0xFF, h & 0xFF, ncol, 0, f1, f2, len(data), offset)
        offset += len(data)
        body += data
    with open(path, "wb") as f:
        f.write(out + body)


def render_icon(width, height, colours):
    """The product mark on a rounded tile, quantised to `colours` (transparent corners)."""
    s = width / 32.0
    def p(v):
        return "%.1f" % (v * s)
    args = ["-size", "%dx%d" % (width, height), "xc:none",
            "-draw", "fill #FFFFFF stroke #46505E stroke-width %s roundrectangle %s,%s %s,%s %s,%s" % (
                p(1), p(0.5), p(0.5), p(31.5), p(height / s - 0.5), p(6), p(6)),
            "-draw", "fill #E03C31 circle %s,%s %s,%s" % (p(12), p(12), p(12), p(4.5)),
            "-draw", "fill #2EA84A circle %s,%s %s,%s" % (p(20), p(12), p(20), p(4.5)),
            "-draw", "fill #2D5BD7 circle %s,%s %s,%s" % (p(16), p(20), p(16), p(12.5))]
    # One palette entry stays free for the transparent pixels.
    args += ["+dither", "-colors", str(colours - 1), "-depth", "8", "rgba:-"]
    data = run_convert(args)
    rgba = [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]
    mask = [a < 128 for (_, _, _, a) in rgba]
    palette = sorted({c[:3] for c, m in zip(rgba, mask) if not m} | {(0, 0, 0)})
    assert len(palette) <= colours
    where = {c: i for i, c in enumerate(palette)}
    indexes = [where[(0, 0, 0)] if m else where[c[:3]] for c, m in zip(rgba, mask)]
    bits = 4 if colours == 16 else 8
    return dib_image(width, height, bits, palette, indexes, mask)


def hand_shape():
    """A pointing hand on 32x32: the index finger's tip at (12, 4)."""
    rects = [(10, 5, 15, 20), (11, 4, 14, 5),  # index finger, rounded tip
             (15, 11, 19, 20), (19, 12, 23, 20), (23, 14, 26, 21),  # other fingers
             (10, 18, 26, 27), (11, 27, 25, 29),  # palm and wrist
             (6, 16, 10, 20), (7, 20, 10, 23), (8, 23, 10, 25)]  # thumb
    shape = set()
    for x0, y0, x1, y1 in rects:
        shape |= {(x, y) for x in range(x0, x1) for y in range(y0, y1)}
    return shape


def render_cursor():
    shape = hand_shape()
    black, white = VGA16.index((0, 0, 0)), VGA16.index((255, 255, 255))
    indexes, mask = [], []
    for y in range(32):
        for x in range(32):
            if (x, y) not in shape:
                indexes.append(0)
                mask.append(True)
                continue
            edge = any((x + dx, y + dy) not in shape for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            # Finger separations drawn as outline too.
            crease = (x in (15, 19, 23) and 11 <= y < 21)
            indexes.append(black if edge or crease else white)
            mask.append(False)
    assert (12, 4) in shape and (12, 3) not in shape, "hot spot must be the fingertip"
    return dib_image(32, 32, 4, VGA16, indexes, mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "HuevantaEnable.bmp"), render_picture(True), WIDTH, HEIGHT)
    write_bmp(os.path.join(out, "HuevantaDisable.bmp"), render_picture(False), WIDTH, HEIGHT)
    write_icon_file(os.path.join(out, "HuevantaStatus.ico"), 1,
                    [(16, 16, 16, 1, 4, render_icon(16, 16, 16)),
                     (32, 33, 0, 1, 8, render_icon(32, 33, 256))])
    write_icon_file(os.path.join(out, "LinkHand.cur"), 2, [(32, 32, 16, 12, 4, render_cursor())])


if __name__ == "__main__":
    main()
