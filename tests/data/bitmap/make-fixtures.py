#!/usr/bin/python3
"""Regenerates the BMP test fixtures of this folder and the decodings they are checked against.

Run with Debian's python3 (Pillow) and ImageMagick 6 (/usr/bin/convert):

    /usr/bin/python3 tests/data/bitmap/make-fixtures.py [BUILD_DIR]

Three groups of files:
  * Files written by Pillow and ImageMagick, one per bit count, orientation, compression and header kind,
    each with <name>.rgba: the RGBA bytes (rows top to bottom) that those programs decode from it.
  * Byte-level files for the odd cases, each named after the fault it holds. Those that other programs read
    correctly get a <name>.rgba from ImageMagick too; the tests state the rest cell by cell.
  * written-*.bmp: what the library's writer stores for each savable pixel format, with ImageMagick's
    decoding (cross-checked with Pillow where Pillow reads the layout). With BUILD_DIR the test program
    there writes them afresh; without it the committed copies are decoded again.
"""

import os
import struct
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"


def path(name):
    return os.path.join(HERE, name)


# ---- Decoders used as references --------------------------------------------------------------------


def pillow_rgba(name):
    with Image.open(path(name)) as im:
        return im.convert("RGBA").tobytes()


def magick_rgba(name, complains=False):
    """complains: ImageMagick 6 reports "unexpected end-of-file" after the end-of-bitmap code of some
    run-length files although it decodes every pixel; its output is then taken when it is complete."""
    result = subprocess.run([CONVERT, path(name), "-depth", "8", "RGBA:-"], capture_output=True)
    if result.returncode != 0 and not complains:
        sys.exit(f"{name}: {result.stderr.decode()}")
    width, height = bmp_size(name)
    if len(result.stdout) != width * height * 4:
        sys.exit(f"{name}: ImageMagick decoded {len(result.stdout)} bytes")
    return result.stdout


def bmp_size(name):
    data = open(path(name), "rb").read(26)
    if struct.unpack_from("<I", data, 14)[0] == 12:
        return struct.unpack_from("<HH", data, 18)
    width, height = struct.unpack_from("<ii", data, 18)
    return width, abs(height)


def store_reference(name, rgba):
    with open(path(name[: -len(".bmp")] + ".rgba"), "wb") as f:
        f.write(rgba)


def widen_fields(rgba, bits):
    """ImageMagick 6 widens 4-bit channels and a 1-bit alpha by shifting alone (15 -> 240, 1 -> 128). Its
    field values are kept and widened to the full range, v * 255 / (2^bits - 1), as Pillow does. bits:
    (red, green, blue, alpha) field widths, None for a channel left as it is."""
    out = bytearray(rgba)
    for i, v in enumerate(out):
        b = bits[i % 4]
        if b is not None:
            out[i] = (v >> (8 - b)) * 255 // ((1 << b) - 1)
    return bytes(out)


def reference_from_both(name, alpha_from_magick=False, magick_fields=None):
    """Pillow's decoding where Pillow reads the file, else ImageMagick's. The two must agree within 1 on
    colours: ImageMagick rounds when it widens 5- and 6-bit channels, Pillow (like this library) truncates.
    Pillow drops the alpha of 16-bit files; ImageMagick's is taken for those."""
    magick = magick_rgba(name)
    if magick_fields:
        magick = widen_fields(magick, magick_fields)
    try:
        pil = pillow_rgba(name)
    except (OSError, ValueError):
        store_reference(name, magick)  # layouts Pillow does not read (4 bits per channel)
        return
    if any(abs(p - m) > 1 for i, (p, m) in enumerate(zip(pil, magick)) if i % 4 != 3):
        sys.exit(f"{name}: Pillow and ImageMagick decode it differently")
    if alpha_from_magick:
        pil = bytes(m if i % 4 == 3 else p for i, (p, m) in enumerate(zip(pil, magick)))
    store_reference(name, pil)


# ---- Source pictures ----------------------------------------------------------------------------------

W, H = 13, 7  # odd width: every bit count needs row padding


def colour(x, y):
    return ((x * 37 + y * 11) % 256, (x * x * 5 + y * 29) % 256, (255 - x * 17 - y * 13) % 256)


def rgb_picture():
    im = Image.new("RGB", (W, H))
    im.putdata([colour(x, y) for y in range(H) for x in range(W)])
    return im


def alpha_values():
    # 0, 255 and values between, so that every alpha depth sees a spread.
    return [(0, 255, 128, 64, 200, 1, 254)[(x + 2 * y) % 7] for y in range(H) for x in range(W)]


def rgba_picture():
    im = rgb_picture().convert("RGBA")
    im.putalpha(Image.frombytes("L", (W, H), bytes(alpha_values())))
    return im


def banded_picture():
    """Runs and noisy stretches for the run-length coders: 23 x 9, few colours."""
    w, h = 23, 9
    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255)]
    data = []
    for y in range(h):
        for x in range(w):
            if y % 3 == 0:
                i = 1 + (x // 6) % 5  # long runs
            elif y % 3 == 1:
                i = (x * 7 + y) % 6  # every pixel differs from its neighbour
            else:
                i = 2 if x < 11 else (x + y) % 6
            data.append(palette[i])
    im = Image.new("RGB", (w, h))
    im.putdata(data)
    return im


def magick(source, target_spec, *options):
    tmp = path("_source.png")
    source.save(tmp)
    try:
        subprocess.run([CONVERT, tmp, *options, target_spec], check=True)
    finally:
        os.remove(tmp)


# ---- Byte-level files ---------------------------------------------------------------------------------


def bmp(width, height, bit_count, pixels, compression=0, palette=b"", colors_used=0, header_size=40,
        image_size=None, pixel_offset=None, masks=b"", file_size=None):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bit_count, compression,
                       len(pixels) if image_size is None else image_size, 2835, 2835, colors_used, 0)
    offset = 14 + 40 + len(masks) + len(palette) if pixel_offset is None else pixel_offset
    size = 14 + 40 + len(masks) + len(palette) + len(pixels) if file_size is None else file_size
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + info + masks + palette + pixels


def grey_palette(count):
    return b"".join(bytes((i, i, i, 0)) for i in range(count))


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def flip_to_top_down(source_name, target_name):
    """The same picture with its rows stored top-down (negative height)."""
    data = bytearray(open(path(source_name), "rb").read())
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bit_count, = struct.unpack_from("<H", data, 28)
    stride = (width * bit_count + 31) // 32 * 4
    rows = [data[offset + i * stride: offset + (i + 1) * stride] for i in range(height)]
    data[offset: offset + height * stride] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -height)
    write(target_name, bytes(data))


def program_fixtures():
    rgb = rgb_picture()
    rgb.save(path("rgb24.bmp"))
    reference_from_both("rgb24.bmp")
    flip_to_top_down("rgb24.bmp", "rgb24-top-down.bmp")
    reference_from_both("rgb24-top-down.bmp")

    quantized = rgb.quantize(200, dither=Image.Dither.NONE)
    quantized.save(path("pal8.bmp"))
    reference_from_both("pal8.bmp")
    flip_to_top_down("pal8.bmp", "pal8-top-down.bmp")
    reference_from_both("pal8-top-down.bmp")

    one_bit = Image.new("1", (9, 7))
    one_bit.putdata([255 if (x * 3 + y * 5) % 7 < 3 else 0 for y in range(7) for x in range(9)])
    one_bit.save(path("pal1-width9.bmp"))
    reference_from_both("pal1-width9.bmp")

    magick(rgb, "BMP3:" + path("pal4.bmp"), "-dither", "None", "-colors", "16", "-type", "Palette")
    reference_from_both("pal4.bmp")
    # A palette of 40 entries: Pillow stores only those and sets the colours-used field to 40.
    few = rgb.quantize(40, dither=Image.Dither.NONE)
    short = Image.new("P", few.size)
    short.putpalette(few.getpalette()[: 40 * 3])
    short.putdata(list(few.getdata()))
    short.save(path("pal8-colors-used.bmp"))
    reference_from_both("pal8-colors-used.bmp")
    magick(banded_picture(), "BMP3:" + path("rle8.bmp"), "-type", "Palette", "-compress", "RLE")
    reference_from_both("rle8.bmp")

    # OS/2 core headers (12 bytes) with three-byte palette entries.
    magick(rgb, "BMP2:" + path("os2-pal4.bmp"), "-dither", "None", "-colors", "16", "-type", "Palette")
    reference_from_both("os2-pal4.bmp")
    magick(rgb, "BMP2:" + path("os2-pal8.bmp"), "-dither", "None", "-colors", "100", "-type", "Palette")
    reference_from_both("os2-pal8.bmp")
    magick(rgb, "BMP2:" + path("os2-rgb24.bmp"), "-type", "TrueColor")
    reference_from_both("os2-rgb24.bmp")

    # Version-5 headers with colour masks. Pillow reads no 4-bit channels and drops 16-bit alpha.
    magick(rgb, "BMP:" + path("rgb565-v5.bmp"), "-define", "bmp:subtype=RGB565")
    reference_from_both("rgb565-v5.bmp")
    magick(rgb, "BMP:" + path("rgb555-v5.bmp"), "-define", "bmp:subtype=RGB555")
    reference_from_both("rgb555-v5.bmp")
    rgba = rgba_picture()
    magick(rgba, "BMP:" + path("argb1555-v5.bmp"), "-define", "bmp:subtype=ARGB1555")
    reference_from_both("argb1555-v5.bmp", alpha_from_magick=True, magick_fields=(None, None, None, 1))
    magick(rgba, "BMP:" + path("argb4444-v5.bmp"), "-define", "bmp:subtype=ARGB4444")
    reference_from_both("argb4444-v5.bmp", magick_fields=(4, 4, 4, 4))
    magick(rgba, "BMP:" + path("argb32-v5.bmp"))
    reference_from_both("argb32-v5.bmp")

    # Pillow stores RGBA as 32-bit pixels without masks. Neither program takes alpha from such a file,
    # so its reference has Pillow's colours and the alpha of the picture saved.
    rgba.save(path("argb32.bmp"))
    colours = pillow_rgba("argb32.bmp")
    alpha = alpha_values()
    store_reference("argb32.bmp", bytes(c if i % 4 != 3 else alpha[i // 4] for i, c in enumerate(colours)))
    transparent = rgb.convert("RGBA")
    transparent.putalpha(0)
    transparent.save(path("xrgb32.bmp"))  # every alpha byte 0
    reference_from_both("xrgb32.bmp")


def odd_fixtures():
    # Run-length escapes that ImageMagick decodes as we do: end of line at and before the row end, a delta
    # that skips pixels and rows, literal stretches of every length mod 4, end of bitmap before the last
    # row. 8 x 6 pixels, grey palette (index i is grey level i).
    pal16 = grey_palette(16)
    rle4 = bytes([
        3, 0x12,                     # bottom row: 1 2 1
        0, 5, 0x34, 0x56, 0x70, 0,   # literal 3 4 5 6 7, bytes padded to an even count
        0, 0,                        # end of line (row full)
        0, 3, 0x89, 0xA0,            # literal of 3: two bytes, no pad
        0, 2, 2, 1,                  # delta: right 2, up 1
        3, 0xBC,                     # B C B
        0, 0,
        0, 6, 0x12, 0x34, 0x56, 0,   # literal of 6: three bytes and a pad
        0, 0,
        0, 4, 0xFE, 0xDC,            # literal of 4: two bytes, no pad
        0, 1,                        # end of bitmap: the top row stays 0
    ])
    write("rle4-escapes.bmp", bmp(8, 6, 4, rle4, compression=2, palette=pal16, colors_used=16))
    store_reference("rle4-escapes.bmp", magick_rgba("rle4-escapes.bmp", complains=True))

    pal256 = grey_palette(256)
    rle8 = bytes([
        3, 10, 0, 3, 20, 21, 22, 0,  # run, then an odd literal with its pad byte
        2, 30, 0, 0,
        0, 2, 3, 2,                  # delta: right 3, up 2 (a whole row skipped)
        0, 4, 40, 41, 42, 43,        # even literal, no pad
        0, 0,
        8, 50,
        0, 1,
    ])
    write("rle8-escapes.bmp", bmp(8, 5, 8, rle8, compression=1, palette=pal256))
    store_reference("rle8-escapes.bmp", magick_rgba("rle8-escapes.bmp", complains=True))

    # Faults. 4 x 3 images with a grey palette unless said otherwise; the tests hold what each loads as.
    pal = grey_palette(256)
    write("rle8-run-past-row-end.bmp", bmp(4, 3, 8, bytes([6, 9, 0, 0, 2, 7, 0, 1]), compression=1, palette=pal))
    write("rle8-delta-past-row-end.bmp",
          bmp(4, 3, 8, bytes([1, 5, 0, 2, 9, 0, 3, 6, 0, 0, 4, 7, 0, 1]), compression=1, palette=pal))
    write("rle8-delta-below-last-row.bmp",
          bmp(4, 3, 8, bytes([2, 5, 0, 2, 0, 200, 4, 6, 0, 0, 0, 1]), compression=1, palette=pal))
    write("rle8-literal-past-row-end.bmp",
          bmp(4, 3, 8, bytes([1, 1, 0, 5, 2, 3, 4, 5, 6, 0, 4, 7, 0, 0, 4, 8, 0, 1]), compression=1, palette=pal))
    write("rle8-literal-cut-by-file-end.bmp",
          bmp(4, 3, 8, bytes([4, 1, 0, 0, 0, 4, 2, 3]), compression=1, palette=pal, image_size=64))
    write("rle8-without-end-codes.bmp", bmp(4, 3, 8, bytes([4, 1, 0, 0, 2, 2]), compression=1, palette=pal))
    write("rle8-image-size-beyond-file.bmp",
          bmp(4, 3, 8, bytes([4, 3, 0, 0, 4, 4, 0, 1]), compression=1, palette=pal, image_size=0x7FFFFFF0))
    write("rle8-image-size-zero.bmp",
          bmp(4, 3, 8, bytes([4, 3, 0, 0, 4, 4, 0, 1]), compression=1, palette=pal, image_size=0))
    write("rle4-literal-past-row-end.bmp",
          bmp(4, 3, 4, bytes([0, 6, 0x12, 0x34, 0x56, 0, 0, 0, 4, 0x77, 0, 1]), compression=2,
              palette=grey_palette(16), colors_used=16))
    # Run-length data in a 24-bit file fills one byte per pixel of the first width x height bytes.
    write("rle8-in-24-bit-file.bmp", bmp(4, 3, 24, bytes([4, 9, 0, 0, 4, 8, 0, 0, 255, 7, 0, 1]), compression=1))

    rows = b"".join(bytes([(x * 40 + y) % 256 for x in range(3 * 3)]) + b"\0\0\0" for y in range(3))
    write("raw-cut-in-pixels.bmp", bmp(3, 3, 24, rows)[: 54 + 12 + 5])
    write("palette-cut.bmp", bmp(2, 2, 8, bytes([0, 1, 0, 0, 2, 3, 0, 0]), palette=pal)[: 54 + 10])
    wide_palette = b"".join(bytes((i % 256, 255 - i % 256, 7, 0)) for i in range(300))
    write("colors-used-300.bmp",
          bmp(4, 1, 8, bytes([0, 255, 1, 254]), palette=wide_palette, colors_used=300))
    write("pixel-offset-past-end.bmp", bmp(4, 1, 8, bytes(4), palette=pal, pixel_offset=0x7FFFFFF0))
    write("header-size-huge.bmp",
          bmp(4, 1, 8, bytes([1, 2, 3, 4]), palette=pal, header_size=0xFFFFFFF0))
    write("bit-count-2.bmp", bmp(4, 1, 2, bytes(4), palette=grey_palette(4)))
    write("width-negative.bmp", bmp(-4, 1, 24, bytes(12)))
    # 16 bits without masks: one pixel with bit 15 set keeps the alpha bit.
    write("rgb16-top-bit-set.bmp", bmp(2, 1, 16, struct.pack("<HH", 0x7FFF, 0x8000)))
    # Red mask 0x0F00 with no alpha mask after a 40-byte header: 4 bits per channel, no alpha.
    write("xrgb4444-masks.bmp",
          bmp(2, 1, 16, struct.pack("<HH", 0xF0F0, 0x0F0F), compression=3,
              masks=struct.pack("<III", 0x0F00, 0x00F0, 0x000F)))
    reference_from_both("xrgb4444-masks.bmp", magick_fields=(4, 4, 4, None))


# How the references of the written files are made, by pixel format (others: plain reference_from_both).
WRITTEN_REFERENCES = {
    "A1R5G5B5": dict(alpha_from_magick=True, magick_fields=(None, None, None, 1)),
    "A4R4G4B4": dict(magick_fields=(4, 4, 4, 4)),
    "X4R4G4B4": dict(magick_fields=(4, 4, 4, None)),
}


def written_fixtures(build_dir):
    if build_dir:
        env = dict(os.environ, VELORN_BITMAP_EXPORT_DIR=HERE)
        program = os.path.join(build_dir, "tests", "imaging_tests")
        subprocess.run([program, "--gtest_filter=*BitmapWrittenFiles.*"], check=True, env=env)
    for name in sorted(n for n in os.listdir(HERE) if n.startswith("written-") and n.endswith(".bmp")):
        format_name = name[len("written-"): -len(".bmp")].split("-")[0]
        # 32-bit files without masks carry no alpha for either program: their colours are compared.
        reference_from_both(name, **WRITTEN_REFERENCES.get(format_name, {}))


if __name__ == "__main__":
    program_fixtures()
    odd_fixtures()
    written_fixtures(sys.argv[1] if len(sys.argv) > 1 else None)
