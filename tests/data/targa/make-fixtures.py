#!/usr/bin/python3
"""Regenerates the Targa test fixtures and checks the files our writer produced.

Run with Debian's python3 (Pillow) and ImageMagick's convert on the PATH:

    /usr/bin/python3 tests/data/targa/make-fixtures.py

It writes, next to this script:

* im-*.tga, pil-*.tga: files written by ImageMagick and by Pillow, one per image type,
  pixel size, orientation and RLE setting, each with <name>.rgba, Pillow's decoding as
  8-bit R, G, B, A rows from the top. ImageMagick's decoding of every file must agree
  with Pillow's, or the script stops.
* The byte-level files of odd and damaged cases, named after what is odd about them;
  the tests state what each must load as.

It then checks written/*.tga, the bytes our writer produces for the pattern images of
TargaTest.cpp: Pillow and ImageMagick must both decode each to the pattern. When the
writer changes on purpose, the test TargaWrittenFiles fails and leaves the new bytes in
the test's temporary directory (it prints where); copy them to written/ and run this
script again before committing them.
"""

import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"


def out(name):
    return os.path.join(HERE, name)


def header(image_type, width, height, pixel_size, descriptor, map_type=0, map_length=0, map_entry_size=0,
           id_length=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, map_type, image_type, 0, map_length, map_entry_size, 0, 0,
                       width, height, pixel_size, descriptor)


FOOTER = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE" + b".\0"
EXTENSION_AREA = struct.pack("<H", 495) + bytes(493)


def write(name, data):
    with open(out(name), "wb") as f:
        f.write(data)


def pillow_rgba(path):
    with Image.open(path) as im:
        return im.convert("RGBA").tobytes()


def magick_rgba(path):
    # ImageMagick keeps the stored row order and only notes the origin; -auto-orient
    # applies it.
    return subprocess.run([CONVERT, path, "-auto-orient", "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


# ---- Files written by other programs ------------------------------------------------------

WIDTH, HEIGHT = 23, 17


def source_pixel(x, y):
    """Rows with long runs, rows of short runs and rows of noise, alpha varying."""
    noise = (x * 73 + y * 151 + (x * y) * 17) & 255
    if y % 4 == 0:
        rgb = (40 * (y // 4), 200, 90)  # one run across the row (and into the next packet)
    elif y % 4 == 1:
        k = x // 3
        rgb = ((k * 50) & 255, (k * 20 + 7) & 255, 255 - k * 9)
    else:
        rgb = (noise, (noise * 5) & 255, (noise ^ 0x3C))
    alpha = 255 if y % 4 == 0 else (x * 11 + y * 3) & 255
    return rgb + (alpha,)


def source_images():
    rgba = Image.new("RGBA", (WIDTH, HEIGHT))
    rgba.putdata([source_pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)])
    rgb = rgba.convert("RGB")
    gray = rgb.convert("L")
    # A palette of fewer than 256 colours, so the colour map is shorter than the palette.
    indexed = rgb.quantize(colors=61, dither=Image.Dither.NONE)
    return rgba, rgb, gray, indexed


def make_program_fixtures(temp):
    rgba, rgb, gray, indexed = source_images()
    made = []

    pillow_cases = [
        ("pil-rgb24-topleft.tga", rgb, {"orientation": 1}),
        ("pil-rgb24-rle.tga", rgb, {"rle": True}),
        ("pil-rgba32.tga", rgba, {}),
        ("pil-rgba32-rle-topleft.tga", rgba, {"rle": True, "orientation": 1}),
        ("pil-gray8-rle.tga", gray, {"rle": True}),
        ("pil-index8.tga", indexed, {}),
        ("pil-index8-rle-topleft.tga", indexed, {"rle": True, "orientation": 1}),
    ]
    for name, image, options in pillow_cases:
        image.save(out(name), format="TGA", **options)
        made.append(name)

    sources = {}
    for key, image in (("rgba", rgba), ("rgb", rgb), ("gray", gray), ("indexed", indexed.convert("RGB"))):
        sources[key] = os.path.join(temp, key + ".png")
        image.save(sources[key])
    # ImageMagick stores rows in the order it holds them and only notes the origin it is
    # given, so its bottom-left files show the source upside down; the references are
    # what the files say.
    magick_cases = [
        ("im-rgb24.tga", "rgb", ["-type", "TrueColor", "-orient", "BottomLeft"]),
        ("im-rgb24-rle-topleft.tga", "rgb", ["-type", "TrueColor", "-compress", "RLE", "-orient", "TopLeft"]),
        ("im-rgba32-topleft.tga", "rgba", ["-type", "TrueColorAlpha", "-orient", "TopLeft"]),
        ("im-rgba32-rle.tga", "rgba", ["-type", "TrueColorAlpha", "-compress", "RLE", "-orient", "BottomLeft"]),
        ("im-gray8.tga", "gray", ["-type", "Grayscale", "-orient", "BottomLeft"]),
        ("im-gray8-rle-topleft.tga", "gray", ["-type", "Grayscale", "-compress", "RLE", "-orient", "TopLeft"]),
        ("im-index8-topleft.tga", "indexed", ["-type", "Palette", "-orient", "TopLeft"]),
        ("im-index8-rle.tga", "indexed", ["-type", "Palette", "-compress", "RLE", "-orient", "BottomLeft"]),
    ]
    for name, source, options in magick_cases:
        subprocess.run([CONVERT, sources[source]] + options + [out(name)], check=True)
        made.append(name)

    for name in made:
        decoded = pillow_rgba(out(name))
        if decoded != magick_rgba(out(name)):
            sys.exit(f"{name}: Pillow and ImageMagick decode it differently")
        write(os.path.splitext(name)[0] + ".rgba", decoded)


# ---- Byte-level files of odd and damaged cases --------------------------------------------

def word16(r, g, b, alpha_bit):
    return struct.pack("<H", alpha_bit << 15 | r << 10 | g << 5 | b)


def make_byte_fixtures():
    top = 0x20
    # Colour maps: 16-bit entries with and without the alpha bit, 32-bit entries with
    # their own alpha, a map longer than the palette, a map on a true-colour image.
    write("colormap16-alpha-bit.tga",
          header(1, 2, 2, 8, top, 1, 4, 16) + word16(31, 0, 0, 0) + word16(0, 31, 0, 1) + word16(1, 2, 3, 1) +
          word16(31, 31, 31, 0) + bytes([0, 1, 2, 3]))
    write("colormap32.tga",
          header(1, 3, 1, 8, top, 1, 3, 32) + bytes([10, 20, 30, 40, 50, 60, 70, 0, 1, 2, 3, 255]) +
          bytes([2, 1, 0]))
    entries = b"".join(bytes([i & 255, (i * 7) & 255, (i * 3) & 255]) for i in range(300))
    write("colormap-300-entries.tga", header(1, 4, 1, 8, top, 1, 300, 24) + entries + bytes([0, 100, 255, 7]))
    write("truecolor-with-colormap.tga",
          header(2, 2, 1, 24, top, 1, 5, 16) + bytes(10) + bytes([1, 2, 3, 4, 5, 6]))
    write("truecolor-8bit.tga", header(2, 3, 1, 8, top) + bytes([0, 128, 255]))
    write("x1r5g5b5-after-id-field.tga",
          header(2, 2, 1, 16, top, id_length=5) + b"hello" + word16(1, 2, 3, 0) + word16(31, 0, 31, 0))
    write("a1r5g5b5-one-alpha-bit.tga", header(2, 2, 1, 16, top) + word16(1, 2, 3, 0) + word16(31, 0, 31, 1))

    # Trailing structures: an RLE image, then an extension area and a footer.
    write("rle-then-extension-and-footer.tga",
          header(11, 3, 1, 8, top) + bytes([0x82, 77]) + EXTENSION_AREA + FOOTER)

    # Run-length streams that do not fit the image or end early.
    write("rle-run-past-image.tga", header(11, 2, 2, 8, top) + bytes([0xFF, 9]) + FOOTER)
    write("rle-raw-past-image.tga", header(11, 3, 1, 8, top) + bytes([0x04, 1, 2, 3, 4, 5]) + FOOTER)
    write("rle-cut-in-raw-packet.tga", header(11, 4, 1, 8, top) + bytes([0x03, 1, 2]))
    write("rle-cut-in-run-pixel.tga", header(10, 2, 2, 24, top) + bytes([0x81, 1, 2, 3, 0x81, 4, 5]))
    write("rle-packets-cross-rows.tga", header(11, 3, 2, 8, top) + bytes([0x84, 6, 0x00, 8]))
    # Five one-pixel packets take two bytes a pixel, more than half again the raw size.
    write("rle-one-pixel-packets.tga", header(11, 1, 5, 8, top) + bytes([0, 10, 0, 20, 0, 30, 0, 40, 0, 50]))

    # Cut and implausible files.
    write("raw-cut.tga", header(2, 4, 2, 24, top) + bytes(range(1, 11)))
    write("colormap-cut.tga", header(1, 2, 1, 8, top, 1, 256, 24) + bytes([1, 2, 3, 4, 5, 6, 7, 8]))
    write("header-cut.tga", header(2, 1, 1, 24, top)[:17])
    write("id-field-past-end.tga", header(3, 2, 2, 8, top, id_length=200) + bytes(12))
    write("dimensions-too-large.tga", header(2, 65535, 65535, 32, top) + bytes(4))
    write("no-pixel-format.tga", header(2, 4, 4, 1, top) + bytes(2))


# ---- Our writer's output, checked by Pillow and ImageMagick -------------------------------

WRITTEN_WIDTH, WRITTEN_HEIGHT = 150, 6


def pattern_code(x, y):
    """The value behind each pixel of the pattern images of TargaTest.cpp."""
    if y == 0:
        return 7
    if y == 1:
        return x
    if y == 2:
        return (x // 3 * 5) & 255
    if y == 3:
        return (x * x * 7 + 3) & 255
    if y == 4:
        return ((x + 1) // 2 * 37) & 255
    return 200 if (x // 10) % 2 else x


def pattern_rgba(kind, c):
    if kind == "gray8":
        return (c, c, c, 255)
    if kind == "index8":
        return (c, 255 - c, (c * 3) & 255, 255)
    if kind == "r8g8b8":
        return ((c * 3) & 255, c ^ 0x5A, c, 255)
    if kind == "a8r8g8b8":
        return ((c * 3) & 255, c ^ 0x5A, c, 255 - c)
    word = ((c << 7 | c >> 1) & 0x7FFF) | (c & 1) << 15
    return (word >> 10 & 31, word >> 5 & 31, word & 31)


def check_written():
    folder = out("written")
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        kind = name.split("-")[0].split(".")[0]
        for program, decoded in (("Pillow", pillow_rgba(path)), ("ImageMagick", magick_rgba(path))):
            for y in range(WRITTEN_HEIGHT):
                for x in range(WRITTEN_WIDTH):
                    i = (y * WRITTEN_WIDTH + x) * 4
                    got = tuple(decoded[i:i + 4])
                    want = pattern_rgba(kind, pattern_code(x, y))
                    if kind == "a1r5g5b5":
                        # Compare the 5-bit fields; neither program keeps the alpha bit.
                        got = tuple(v >> 3 for v in got[:3])
                    if got != want:
                        sys.exit(f"written/{name}: {program} decodes ({x}, {y}) as {got}, not {want}")
        print(f"written/{name}: Pillow and ImageMagick decode the pattern")


def main():
    with tempfile.TemporaryDirectory() as temp:
        make_program_fixtures(temp)
    make_byte_fixtures()
    check_written()


if __name__ == "__main__":
    main()
