#!/usr/bin/python3
"""Regenerates the PNG test fixtures and the reference decodings next to them.

Run with Debian's python3 (it needs Pillow) on a machine with ImageMagick 6 and pngcheck:
    /usr/bin/python3 tests/data/png/make-fixtures.py

Three groups of files:
  * conformance-style images, one per colour type, bit depth and interlacing, named like the
    classic suite (basn0g01 = basic, non-interlaced, colour type 0, gray, 1 bit; basi... is
    the interlaced twin), written by ImageMagick or Pillow;
  * small interlaced and non-interlaced images of awkward sizes (tiny-*);
  * byte-level files for the odd cases, written by the small chunk writer below: rows with
    every filter type, split and damaged chunks, colour keys, backgrounds, intrapixel
    differencing, a cut-off image data chunk.

References, decoded by other programs, never by the code under test:
  <name>.rgba    Pillow's decoding converted to 8-bit RGBA (16-bit samples give their high
                 byte there)
  <name>.gray16  Pillow's decoding of 16-bit gray, little-endian 16-bit values
  <name>.rgba16  ImageMagick's decoding of 16-bit colour and gray-with-alpha images as
                 little-endian 16-bit RGBA
Files whose expected pixels the tests spell out (colour keys, intrapixel differencing) get
no reference.
"""

import os
import struct
import subprocess
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"
WIDTH, HEIGHT = 19, 13
# ImageMagick adds a time stamp unless told not to; without it the files are reproducible.
NO_DATE = ["-define", "png:exclude-chunks=date,time"]


def path(name):
    return os.path.join(HERE, name)


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def ihdr_of(name):
    with open(path(name), "rb") as f:
        data = f.read(33)
    width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return width, height, depth, color, interlace


def check(name, depth, color, interlace):
    """Every fixture must be what its name says and pass pngcheck (byte-level files that
    are broken on purpose skip this)."""
    got = ihdr_of(name)[2:]
    if got != (depth, color, interlace):
        raise SystemExit(f"{name}: written as depth/colour/interlace {got}, wanted {(depth, color, interlace)}")
    subprocess.run(["pngcheck", "-q", path(name)], check=True)


# ---- References ----------------------------------------------------------------------------


def write_references(name):
    base = os.path.splitext(name)[0]
    _, _, depth, color, _ = ihdr_of(name)
    with Image.open(path(name)) as im:
        im.load()
        if color == 0 and depth == 16:
            values = list(im.getdata())
            with open(path(base + ".gray16"), "wb") as f:
                f.write(struct.pack("<%dH" % len(values), *values))
        else:
            with open(path(base + ".rgba"), "wb") as f:
                f.write(im.convert("RGBA").tobytes())
    if depth == 16 and color in (2, 4, 6):
        raw = subprocess.run([CONVERT, path(name), "-endian", "LSB", "-depth", "16", "rgba:-"],
                             check=True, capture_output=True).stdout
        with open(path(base + ".rgba16"), "wb") as f:
            f.write(raw)


def pillow_rgba(name):
    with Image.open(path(name)) as im:
        return im.convert("RGBA").tobytes()


# ---- A small chunk writer for the byte-level files --------------------------------------------


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc & 0xFFFFFFFF)


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
MNG_SIGNATURE = b"\x8aMNG\r\n\x1a\n"


def ihdr(width, height, depth, color, interlace=0, filter_method=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, filter_method, interlace))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, bpp):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[i] = (x - predictor) & 0xFF
    return bytes([kind]) + bytes(out)


def filtered_rows(rows, bpp, first_filter=0):
    """Rows in PNG order, each filtered with the next type in turn (0, 1, 2, 3, 4, 0, ...)."""
    out = b""
    prior = bytes(len(rows[0])) if rows else b""
    for y, row in enumerate(rows):
        out += filter_row((first_filter + y) % 5, row, prior, bpp)
        prior = row
    return out


ADAM7 = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1)]


def pack_samples(values, depth):
    """One row of sample values at a bit depth, packed most significant bits first."""
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out = bytearray((len(values) * depth + 7) // 8)
    for i, v in enumerate(values):
        bit = i * depth
        out[bit // 8] |= v << (8 - depth - bit % 8)
    return bytes(out)


def image_data(pixels, width, height, depth, channels, interlace):
    """Filtered scanlines of pixels[y][x] (tuples of samples), plain or Adam7."""
    bpp = max(1, channels * depth // 8)
    if not interlace:
        rows = [pack_samples([s for p in pixels[y] for s in p], depth) for y in range(height)]
        return filtered_rows(rows, bpp)
    out = b""
    for n, (row0, col0, rstep, cstep) in enumerate(ADAM7):
        if col0 >= width:
            continue
        rows = [pack_samples([s for x in range(col0, width, cstep) for s in pixels[y][x]], depth)
                for y in range(row0, height, rstep)]
        if rows:
            out += filtered_rows(rows, bpp, n)
    return out


def write_png(name, chunks):
    with open(path(name), "wb") as f:
        f.write(PNG_SIGNATURE + b"".join(chunks))


def simple_png(width, height, depth, color, pixels, interlace=0, extra=(), palette=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    data = zlib.compress(image_data(pixels, width, height, depth, channels, interlace), 9)
    chunks = [ihdr(width, height, depth, color, interlace)]
    if palette is not None:
        chunks.append(chunk(b"PLTE", bytes(c for entry in palette for c in entry)))
    chunks += list(extra)
    chunks += [chunk(b"IDAT", data), chunk(b"IEND", b"")]
    return chunks


def pattern(width, height, channels, maximum, seed):
    """A deterministic pattern of sample values that differs in every channel."""
    return [[tuple((x * 37 + y * 101 + c * 59 + seed * 13 + x * y * 7) % (maximum + 1) for c in range(channels))
             for x in range(width)] for y in range(height)]


# ---- Conformance-style images -----------------------------------------------------------------

PLASMA = ["-seed", "3", "-size", f"{WIDTH}x{HEIGHT}", "plasma:fractal"]
ALPHA = ["(", "-size", f"{WIDTH}x{HEIGHT}", "gradient:white-black", ")",
         "-compose", "copy-opacity", "-composite"]


def make_conformance():
    made = []
    for depth in (1, 2, 4, 8, 16):
        name = f"basn0g{depth:02d}.png"
        convert(*PLASMA, "-colorspace", "gray", "-depth", str(depth), "-define", f"png:bit-depth={depth}",
                "-define", "png:color-type=0", *NO_DATE, path(name))
        made.append((name, depth, 0))
    convert(*PLASMA, *NO_DATE, "PNG24:" + path("basn2c08.png"))
    convert(*PLASMA, "-depth", "16", *NO_DATE, "PNG48:" + path("basn2c16.png"))
    made += [("basn2c08.png", 8, 2), ("basn2c16.png", 16, 2)]
    for depth in (8, 16):
        name = f"basn4a{depth:02d}.png"
        convert(*PLASMA, "-colorspace", "gray", *ALPHA, "-depth", str(depth), "-define", f"png:bit-depth={depth}",
                "-define", "png:color-type=4", *NO_DATE, path(name))
        made.append((name, depth, 4))
    convert(*PLASMA, *ALPHA, *NO_DATE, "PNG32:" + path("basn6a08.png"))
    convert(*PLASMA, *ALPHA, "-depth", "16", *NO_DATE, "PNG64:" + path("basn6a16.png"))
    made += [("basn6a08.png", 8, 6), ("basn6a16.png", 16, 6)]
    # ImageMagick cannot write palettes below 8 bits: Pillow quantizes and packs them.
    with Image.open(path("basn2c08.png")) as source:
        source = source.convert("RGB")
        for depth in (1, 2, 4, 8):
            name = f"basn3p{depth:02d}.png"
            source.quantize(colors=min(1 << depth, 200)).save(path(name), bits=depth)
            made.append((name, depth, 3))

    for name, depth, color in made:
        check(name, depth, color, 0)
        twin = name.replace("basn", "basi")
        if color == 3 and depth < 8:
            write_interlaced_twin(name, twin)
        else:
            convert(path(name), "-interlace", "PNG", *NO_DATE, "PNG00:" + path(twin))
        check(twin, depth, color, 1)
        if pillow_rgba(twin) != pillow_rgba(name):
            raise SystemExit(f"{twin} does not decode like {name}")
        write_references(name)
        write_references(twin)


def write_interlaced_twin(name, twin):
    """The Adam7 twin of a low-bit palette image, by the chunk writer."""
    with Image.open(path(name)) as im:
        width, height = im.size
        depth = ihdr_of(name)[2]
        palette = im.getpalette()[: 3 * (1 << depth)]
        entries = [tuple(palette[i:i + 3]) for i in range(0, len(palette), 3)]
        indices = list(im.getdata())
    pixels = [[(indices[y * width + x],) for x in range(width)] for y in range(height)]
    write_png(twin, simple_png(width, height, depth, 3, pixels, interlace=1, palette=entries))


def make_tiny():
    """Sizes where Adam7 passes are empty or start beyond the image."""
    for width, height in ((1, 1), (1, 6), (6, 1), (2, 2), (3, 7), (9, 3)):
        crop = ["-crop", f"{width}x{height}+2+3", "+repage"]
        for kind in ("g8", "a8"):
            for interlace in (0, 1):
                name = f"tiny-{width}x{height}-{kind}-{'i' if interlace else 'n'}.png"
                if kind == "a8":
                    args, target = [*PLASMA, *ALPHA, *crop], "PNG32:" + path(name)
                else:
                    args = [*PLASMA, "-colorspace", "gray", *crop, "-define", "png:bit-depth=8",
                            "-define", "png:color-type=0"]
                    target = path(name)
                convert(*args, *(["-interlace", "PNG"] if interlace else []), *NO_DATE, target)
                check(name, 8, 6 if kind == "a8" else 0, interlace)
                write_references(name)


# ---- Byte-level odd cases ---------------------------------------------------------------------


def make_filters():
    """Rows filtered with each type in turn, for every filter distance."""
    kinds = [("g08", 8, 0, 1), ("g16", 16, 0, 1), ("c08", 8, 2, 3), ("a08", 8, 6, 4), ("c16", 16, 2, 3),
             ("a16", 16, 6, 4), ("ga16", 16, 4, 2)]
    for kind, depth, color, channels in kinds:
        for interlace in (0, 1):
            name = f"filters-{kind}-{'i' if interlace else 'n'}.png"
            pixels = pattern(11, 10, channels, (1 << depth) - 1, len(name))
            write_png(name, simple_png(11, 10, depth, color, pixels, interlace))
            check(name, depth, color, interlace)
            write_references(name)
        if pillow_rgba(f"filters-{kind}-i.png") != pillow_rgba(f"filters-{kind}-n.png"):
            raise SystemExit(f"filters-{kind}-i.png does not decode like its twin")
    # Packed palette indices through every pass.
    palette = [(10, 20, 30), (200, 100, 50), (0, 255, 0), (255, 255, 1)]
    pixels = pattern(13, 9, 1, 3, 5)
    write_png("filters-p02-i.png", simple_png(13, 9, 2, 3, pixels, 1, palette=palette))
    check("filters-p02-i.png", 2, 3, 1)
    write_references("filters-p02-i.png")


def make_chunk_cases():
    pixels = pattern(7, 5, 3, 255, 1)
    data = zlib.compress(image_data(pixels, 7, 5, 8, 3, 0), 9)
    write_png("single-idat.png", [ihdr(7, 5, 8, 2), chunk(b"IDAT", data), chunk(b"IEND", b"")])
    check("single-idat.png", 8, 2, 0)
    write_references("single-idat.png")

    # The same stream over IDAT chunks of 1, 2, 3, ... bytes, with other chunks around.
    pieces, offset, size = [], 0, 1
    while offset < len(data):
        pieces.append(chunk(b"IDAT", data[offset:offset + size]))
        offset += size
        size += 1
    write_png("split-idat.png", [ihdr(7, 5, 8, 2), chunk(b"gAMA", struct.pack(">I", 45455)), *pieces,
                                 chunk(b"tEXt", b"Comment\0split"), chunk(b"IEND", b"")])
    check("split-idat.png", 8, 2, 0)
    if pillow_rgba("split-idat.png") != pillow_rgba("single-idat.png"):
        raise SystemExit("split-idat.png does not decode like single-idat.png")
    write_references("split-idat.png")

    # Every CRC wrong: the data is the single-IDAT image's.
    write_png("bad-crc.png", [ihdr(7, 5, 8, 2)[:-4] + b"\0\0\0\0", chunk(b"IDAT", data, crc=0x12345678),
                              chunk(b"IEND", b"", crc=0)])

    # Behind IEND: another header, data that is no zlib stream, and a chunk that claims
    # far more bytes than the file holds. None of it may be read.
    gray = pattern(4, 3, 1, 255, 2)
    after = [chunk(b"IHDR", struct.pack(">IIBBBBB", 99, 99, 8, 2, 0, 0, 0)), chunk(b"IDAT", b"not zlib"),
             struct.pack(">I", 0x7FFFFFF0) + b"IDAT" + b"cut"]
    write_png("after-iend.png", simple_png(4, 3, 8, 0, gray) + after)
    write_references("after-iend.png")

    # An IDAT that announces 1000 bytes in a file that ends 10 bytes later.
    write_png("truncated-idat.png", [ihdr(7, 5, 8, 2), struct.pack(">I", 1000) + b"IDAT" + data[:10]])


def make_color_keys():
    """Gray keys at 1, 2 and 4 bits (the 4-bit one with a background), and RGB keys at 8
    and 16 bits with backgrounds. The tests spell out the expected pixels."""
    for depth in (1, 2, 4):
        maximum = (1 << depth) - 1
        values = [[(v % (maximum + 1),) for v in range(8)]]
        key = maximum if depth == 1 else 2
        extra = [chunk(b"tRNS", struct.pack(">H", key))]
        if depth == 4:
            extra.append(chunk(b"bKGD", struct.pack(">H", 9)))
        name = f"trns-gray{depth}.png"
        write_png(name, simple_png(8, 1, depth, 0, values, extra=extra))
        check(name, depth, 0, 0)

    rgb = [[(10, 20, 30), (40, 50, 60), (10, 20, 30)], [(10, 20, 31), (10, 20, 30), (0, 0, 0)]]
    extra = [chunk(b"tRNS", struct.pack(">HHH", 10, 20, 30)), chunk(b"bKGD", struct.pack(">HHH", 200, 150, 100))]
    write_png("trns-rgb8-bkgd.png", simple_png(3, 2, 8, 2, rgb, extra=extra))
    check("trns-rgb8-bkgd.png", 8, 2, 0)

    rgb16 = [[(0x1234, 0x5678, 0x9ABC), (0x1234, 0x5678, 0x9ABD)]]
    extra = [chunk(b"tRNS", struct.pack(">HHH", 0x1234, 0x5678, 0x9ABC)),
             chunk(b"bKGD", struct.pack(">HHH", 0xFFFF, 0x8000, 0x0001))]
    write_png("trns-rgb16-bkgd.png", simple_png(2, 1, 16, 2, rgb16, extra=extra))
    check("trns-rgb16-bkgd.png", 16, 2, 0)

    # A palette with a tRNS shorter than the palette: the other entries stay opaque.
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9), (250, 250, 250)]
    indices = [[(x % 5,) for x in range(5)], [((x + 2) % 5,) for x in range(5)]]
    extra = [chunk(b"tRNS", bytes([0, 128]))]
    write_png("trns-palette.png", simple_png(5, 2, 8, 3, indices, extra=extra, palette=palette))
    check("trns-palette.png", 8, 3, 0)
    write_references("trns-palette.png")


def intrapixel(depth):
    """Pixels of the intrapixel fixtures: the test computes the same formula."""
    maximum = (1 << depth) - 1
    return [[((x * 97 + y * 31 + 200) & maximum if depth == 8 else (x * 40000 + y * 7 + 65000) & maximum,
              (x * 13 + y * 150) & maximum if depth == 8 else (x * 30001 + y * 50000) & maximum,
              (255 - x * 29 - y) & maximum if depth == 8 else (60000 - x * 9999 + y * 3) & maximum)
             for x in range(4)] for y in range(3)]


def make_intrapixel():
    """MNG-embedded RGB images with filter method 64: green subtracted from red and blue
    before filtering, modulo the sample range."""
    for depth in (8, 16):
        maximum = (1 << depth) - 1
        pixels = [[((r - g) & maximum, g, (b - g) & maximum) for r, g, b in row] for row in intrapixel(depth)]
        data = zlib.compress(image_data(pixels, 4, 3, depth, 3, 0), 9)
        mhdr = chunk(b"MHDR", struct.pack(">7I", 4, 3, 1, 0, 0, 0, 1))
        body = [mhdr, chunk(b"FRAM", b"\x01"), ihdr(4, 3, depth, 2, 0, 64), chunk(b"IDAT", data),
                chunk(b"IEND", b""), chunk(b"MEND", b"")]
        with open(path(f"intrapixel-rgb{depth}.mng"), "wb") as f:
            f.write(MNG_SIGNATURE + b"".join(body))


def main():
    for name in os.listdir(HERE):
        if name.endswith((".png", ".mng", ".rgba", ".gray16", ".rgba16")):
            os.remove(path(name))
    make_conformance()
    make_tiny()
    make_filters()
    make_chunk_cases()
    make_color_keys()
    make_intrapixel()


if __name__ == "__main__":
    main()
