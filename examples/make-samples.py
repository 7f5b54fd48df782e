#!/usr/bin/env python3
"""Writes the demo's sample textures into examples/samples/.

The files are written byte by byte with the standard library only (zlib for the PNG
data), so they do not depend on any image program:

  gradient64.PNG        64 x 64, 8-bit RGBA (colour type 6), red across, green down
  checker32.TGA         32 x 32, 32-bit BGRA uncompressed Targa, rows bottom-up
  stripes32.BMP         32 x 32, 24-bit BI_RGB Windows bitmap, rows bottom-up
  gradient64.DDS.alpha  the mask for gradient64's DDS target: 64 x 64 raw alpha bytes,
                        rows from the top, opaque in the middle, clear at the corners

The extensions are upper case because the tool appends the upper-case extension of the
source kind to an entry's base name. Running it again rewrites the same images.
"""

import math
import os
import struct
import zlib

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "samples")


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png_rgba(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); every row uses filter type 0."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_tga_bgra(path, width, height, pixel):
    """Uncompressed true-colour Targa, 32 bits with 8 alpha bits, rows bottom-up."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    body = bytearray()
    for y in reversed(range(height)):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            body.extend((b, g, r, a))
    with open(path, "wb") as f:
        f.write(header + bytes(body))


def write_bmp_rgb(path, width, height, pixel):
    """24-bit BI_RGB bitmap, rows bottom-up, each padded to four bytes."""
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row.extend((b, g, r))
        row.extend(b"\0" * (stride - len(row)))
        body.extend(row)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(file_header + info + bytes(body))


def write_mask(path, width, height):
    centre = (width - 1) / 2.0
    reach = math.hypot(centre, centre)
    data = bytearray()
    for y in range(height):
        for x in range(width):
            distance = math.hypot(x - centre, y - centre) / reach
            data.append(max(0, min(255, round(255 * (1.0 - distance)))))
    with open(path, "wb") as f:
        f.write(bytes(data))


def main():
    os.makedirs(SAMPLES, exist_ok=True)
    write_png_rgba(os.path.join(SAMPLES, "gradient64.PNG"), 64, 64,
                   lambda x, y: (x * 4, y * 4, 255 - (x + y) * 2, 255))
    write_tga_bgra(os.path.join(SAMPLES, "checker32.TGA"), 32, 32,
                   lambda x, y: ((255, 200, 40, 255) if (x // 8 + y // 8) % 2 else (30, 60, 200, 160 + y * 3)))
    write_bmp_rgb(os.path.join(SAMPLES, "stripes32.BMP"), 32, 32,
                  lambda x, y: (x * 8, 128 if (y // 4) % 2 else 32, 255 - y * 8))
    write_mask(os.path.join(SAMPLES, "gradient64.DDS.alpha"), 64, 64)


if __name__ == "__main__":
    main()
