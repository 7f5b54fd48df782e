#!/usr/bin/python3
"""Regenerates the MNG and JNG test fixtures and the reference decodings next to them.

Run with Debian's python3 (it needs Pillow) on a machine with ImageMagick 6:
    /usr/bin/python3 tests/data/mngjng/make-fixtures.py

Files written by ImageMagick:
  im-three.mng      three PNG images of 12x8, 6x10 and 9x9 pixels (RGB, RGBA, gray)
  im-opaque.jng     an RGB image, no alpha
  im-alpha.jng      an RGBA image; ImageMagick stores its alpha plane as PNG image data
Byte-level files, built by the chunk writer below from JPEG data written by Pillow and
PNG image data deflated by zlib:
  alpha1.jng        colour type 14 with a 1-bit PNG-coded alpha plane
  small-alpha.jng   32x16 colour with a 16x8 JPEG-coded alpha plane (left half 0, right 255)
  color10-alpha.jng colour type 10 although an alpha plane follows
  depth12.jng       sample depth 12: the data is never decoded
  depth20.jng       sample depth 20: two JPEG datastreams, a JSEP chunk between them
  control.mng       two PNG images between MNG control chunks, with a global PLTE and tRNS
                    taken by the second (indexed) image through empty chunks
  empty.mng         MHDR of 7x5 and control chunks only

Hostile files, named after their fault (regenerate only these with the argument "hostile"):
  jng-header-taller-than-jpeg.jng  JHDR of 32 x 16,776,992 with 8-bit alpha over a 32 x 32
                    JPEG: the header's size is not the JPEG's, so the file is corrupt

References, decoded by other programs, never by the code under test:
  <name>.rgba       8-bit RGBA rows, top first: ImageMagick's decoding of the JNG files,
                    Pillow's decoding of the JPEG pieces (with the alpha the script built,
                    or Pillow's decoding of the JPEG alpha plane stretched two times)
  im-three-<i>.rgba the source pixels of the MNG's images (PNG is lossless)
"""

import io
import os
import struct
import subprocess
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"
NO_DATE = ["-define", "png:exclude-chunks=date,time"]

PNG_SIG = bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A])
MNG_SIG = bytes([0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A])
JNG_SIG = bytes([0x8B, 0x4A, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A])


def path(name):
    return os.path.join(HERE, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def chunk(kind, data=b""):
    kind = kind.encode()
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def jhdr(width, height, color, depth=8, alpha_depth=0, alpha_compression=0):
    return chunk("JHDR", struct.pack(">IIBBBBBBBB", width, height, color, depth, 8, 0, alpha_depth,
                                     alpha_compression, 0, 0))


def ihdr(width, height, depth, color):
    return chunk("IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, 0))


def mhdr(width, height, frames):
    return chunk("MHDR", struct.pack(">IIIIIII", width, height, 1, 1, frames, 0, 1))


def jpeg_of(image, quality=90):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def decoded(jpeg):
    return Image.open(io.BytesIO(jpeg))


def packed_rows(rows, depth):
    """Gray rows of values 0..2^depth-1 as PNG image data, filter type 0 on every row."""
    raw = b""
    for row in rows:
        bits = "".join(format(v, f"0{depth}b") for v in row)
        bits += "0" * (-len(bits) % 8)
        raw += b"\0" + int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b"\0"
    return zlib.compress(raw, 9)


def rgba_of(image, alpha=None):
    """8-bit RGBA bytes of a decoded image, alpha taken from a list of rows when given."""
    rgba = image.convert("RGBA")
    if alpha is not None:
        rgba.putalpha(Image.frombytes("L", rgba.size, bytes(v for row in alpha for v in row)))
    return rgba.tobytes()


def gradient(width, height, seed):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 37 + seed) % 256, (y * 53 + seed * 3) % 256, ((x + y) * 29 + seed * 7) % 256)
                   for y in range(height) for x in range(width)])
    return image


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def identify_rgba(name):
    return subprocess.run([CONVERT, path(name), "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout


def imagemagick_files():
    sources = []
    rgb = gradient(12, 8, 1)
    rgba = gradient(6, 10, 2).convert("RGBA")
    rgba.putalpha(Image.frombytes("L", (6, 10), bytes((i * 41) % 256 for i in range(60))))
    gray = gradient(9, 9, 3).convert("L")
    for i, image in enumerate((rgb, rgba, gray)):
        name = path(f"src-{i}.png")
        image.save(name)
        sources.append(name)
        write(f"im-three-{i}.rgba", image.convert("RGBA").tobytes())
    convert(*NO_DATE, "-adjoin", *sources, path("im-three.mng"))
    for name in sources:
        os.remove(name)

    opaque = gradient(16, 12, 4)
    opaque.save(path("src.ppm"))
    convert(path("src.ppm"), "-quality", "90", path("im-opaque.jng"))
    os.remove(path("src.ppm"))
    write("im-opaque.rgba", identify_rgba("im-opaque.jng"))

    alpha = gradient(16, 12, 5).convert("RGBA")
    alpha.putalpha(Image.frombytes("L", (16, 12), bytes((i * 13) % 256 for i in range(192))))
    alpha.save(path("src.png"))
    convert(path("src.png"), "-quality", "90", path("im-alpha.jng"))
    os.remove(path("src.png"))
    write("im-alpha.rgba", identify_rgba("im-alpha.jng"))


def byte_level_files():
    # Colour type 14 with a 1-bit alpha plane: a checkerboard of 3x3 cells.
    color = jpeg_of(gradient(10, 7, 6))
    alpha = [[255 if (x // 3 + y // 3) % 2 == 0 else 0 for x in range(10)] for y in range(7)]
    bits = [[1 if v else 0 for v in row] for row in alpha]
    write("alpha1.jng", JNG_SIG + jhdr(10, 7, 14, alpha_depth=1) + chunk("JDAT", color) +
          chunk("IDAT", packed_rows(bits, 1)) + chunk("IEND"))
    write("alpha1.rgba", rgba_of(decoded(color), alpha))

    # A 16x8 JPEG alpha plane of two flat blocks (which JPEG keeps exactly) under 32x16 colour.
    color = jpeg_of(gradient(32, 16, 7))
    plane = Image.new("L", (16, 8))
    plane.putdata([0 if x < 8 else 255 for y in range(8) for x in range(16)])
    plane_jpeg = jpeg_of(plane, 100)
    plane_pixels = decoded(plane_jpeg).load()
    stretched = [[plane_pixels[x // 2, y // 2] for x in range(32)] for y in range(16)]
    write("small-alpha.jng", JNG_SIG + jhdr(32, 16, 14, alpha_depth=8, alpha_compression=8) +
          chunk("JDAT", color) + chunk("JDAA", plane_jpeg) + chunk("IEND"))
    write("small-alpha.rgba", rgba_of(decoded(color), stretched))

    # Colour type 10 followed by an alpha plane that must not be used.
    color = jpeg_of(gradient(8, 8, 8))
    write("color10-alpha.jng", JNG_SIG + jhdr(8, 8, 10, alpha_depth=8) + chunk("JDAT", color) +
          chunk("IDAT", packed_rows([[7] * 8] * 8, 8)) + chunk("IEND"))
    write("color10-alpha.rgba", rgba_of(decoded(color)))

    # Sample depth 12: whatever JDAT holds, the image is blank.
    write("depth12.jng", JNG_SIG + jhdr(5, 3, 10, depth=12) + chunk("JDAT", b"not a JPEG datastream") +
          chunk("IEND"))

    # Sample depth 20: the 8-bit datastream, JSEP, then a second datastream.
    first = jpeg_of(gradient(6, 4, 9))
    second = jpeg_of(gradient(6, 4, 10))
    write("depth20.jng", JNG_SIG + jhdr(6, 4, 10, depth=20) + chunk("JDAT", first) + chunk("JSEP") +
          chunk("JDAT", second) + chunk("IEND"))
    write("depth20.rgba", rgba_of(decoded(first)))

    # Two PNG images among control chunks; the second, indexed, takes the global palette
    # and transparency through empty PLTE and tRNS chunks.
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30])
    transparency = bytes([255, 128, 0])
    first_rows = b"".join(b"\0" + bytes([(x * 40 + y) % 256 for x in range(3)] * 1) for y in range(2))
    indices = [[(x + y) % 4 for x in range(5)] for y in range(4)]
    write("control.mng", MNG_SIG + mhdr(5, 4, 2) + chunk("TERM", b"\0") + chunk("PLTE", palette) +
          chunk("tRNS", transparency) + chunk("FRAM", b"\1") + chunk("DEFI", b"\0\1") +
          ihdr(3, 2, 8, 0) + chunk("IDAT", zlib.compress(first_rows)) + chunk("IEND") +
          chunk("FRAM") + chunk("BACK", b"\0\0\0\0\0\0") +
          ihdr(5, 4, 2, 3) + chunk("PLTE") + chunk("tRNS") + chunk("IDAT", packed_rows(indices, 2)) +
          chunk("IEND") + chunk("MEND"))

    write("empty.mng", MNG_SIG + mhdr(7, 5, 0) + chunk("TERM", b"\0") + chunk("FRAM", b"\1") + chunk("MEND"))


def hostile_files():
    """Files named after the fault they carry; no reference decoding, they must not load."""
    # JHDR claims 32 x 16,776,992 pixels with an 8-bit PNG-coded alpha plane, while the
    # JPEG data holds 32 x 32 and the alpha data 32 rows: a plane of the header's size
    # would take 512 MiB before the JPEG's own size is known.
    color = jpeg_of(gradient(32, 32, 11))
    alpha = packed_rows([[(x * 8 + y) % 256 for x in range(32)] for y in range(32)], 8)
    write("jng-header-taller-than-jpeg.jng", JNG_SIG + jhdr(32, 16776992, 14, alpha_depth=8) +
          chunk("JDAT", color) + chunk("IDAT", alpha) + chunk("IEND"))


if __name__ == "__main__":
    import sys
    # "hostile" regenerates only the files of hostile_files(), which need Pillow alone.
    if sys.argv[1:] != ["hostile"]:
        imagemagick_files()
        byte_level_files()
    hostile_files()
