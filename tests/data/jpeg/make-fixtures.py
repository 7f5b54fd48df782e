#!/usr/bin/python3
"""Regenerates the JPEG fixtures and checks files written by the library with Pillow.

    /usr/bin/python3 make-fixtures.py               writes the fixtures into this folder
    /usr/bin/python3 make-fixtures.py BUILD_DIR     also runs the round-trip tests of
                                                    BUILD_DIR's imaging_tests, which write
                                                    their files for Pillow to read back

Needs libjpeg-turbo-progs (cjpeg, djpeg), ImageMagick (convert) and Pillow (Debian's
python3-pil). Every fixture NAME.jpg comes with NAME.ppm or NAME.pgm,
the pixels the tests expect, rows from the top:

  baseline      cjpeg, quality 85, 4:2:0 YCbCr                       djpeg's decoding
  progressive   cjpeg -progressive                                   djpeg's decoding
  gray          cjpeg -grayscale                                     djpeg -colors 256
  restart       cjpeg -restart 1 (a marker after every MCU row)      djpeg's decoding
  cut-off       restart.jpg cut off inside its entropy-coded data    djpeg's decoding
  cmyk          Pillow, Adobe CMYK (transform 0, inverted inks)      see below
  ycck          ImageMagick, Adobe YCCK (transform 2)                see below
  precision-12  baseline.jpg with its frame header claiming 12-bit samples (no reference)
  two-components  baseline.jpg with frame and scan headers cut to two components

Gray data is decoded through libjpeg's one-pass quantizer with 256 colours and its
Floyd-Steinberg dithering, as the library does: the levels it picks differ by up to 1
from a plain decoding, so the reference is djpeg's decoding with the same setting.

CMYK references: the library turns ink amounts into RGB with
channel = 255 - (ink - ink * K div 255 + K), which is floor(c * k / 255) in the stored
(inverted) values; djpeg rounds that product instead. The reference is computed from
Pillow's CMYK decoding (ink amounts) with the library's formula, and checked to lie
within 1 of djpeg's RGB decoding in every channel.
"""

import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 61, 43  # not multiples of the 16 x 16 MCU, so the edges are partial


def run(*args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def photo_pixels():
    """A small photo-like RGB picture: smooth gradients, a hard edge, a disc and noise."""
    seed = 12345
    pixels = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (seed >> 16) % 17 - 8
            r = 40 + x * 3 + noise
            g = 200 - y * 3 + noise
            b = 120 + ((x - 30) ** 2 + (y - 20) ** 2 < 120) * 100 - (x > 45) * 90
            pixels += bytes(max(0, min(255, v)) for v in (r, g, b))
    return bytes(pixels)


def cmyk_image():
    """Inks with flat no-ink (white) and black-ink-only patches on 16 x 16 blocks."""
    image = Image.new("CMYK", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < 16 and y < 16:
                ink = (0, 0, 0, 0)
            elif x >= 32 and x < 48 and y < 16:
                ink = (0, 0, 0, 255)
            else:
                ink = (x * 4 % 256, y * 6 % 256, (x + y) * 2 % 256, (x * y) % 96)
            image.putpixel((x, y), ink)
    return image


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)


def read_pnm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] in (b"P5", b"P6") and fields[3] == b"255", path
    return int(fields[1]), int(fields[2]), fields[4]


def djpeg(source, target, *options):
    # Exit status 2 means the decoding completed with warnings (a cut-off file).
    with open(target, "wb") as out:
        status = subprocess.run(("djpeg", *options, source), stdout=out, stderr=subprocess.DEVNULL).returncode
    assert status in (0, 2), source


def segments(data):
    """(offset, marker, length) of every marker segment up to the first scan."""
    pos = 2
    while pos + 4 <= len(data):
        marker = data[pos + 1]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        yield pos, marker, length
        if marker == 0xDA:
            return
        pos += 2 + length


def patched_precision(data):
    for pos, marker, _ in segments(data):
        if marker == 0xC0:
            return data[:pos + 4] + bytes([12]) + data[pos + 5:]
    raise ValueError("no baseline frame header")


def patched_two_components(data):
    """Drops the third component from the frame header and the scan header."""
    out = bytearray(data)
    for pos, marker, length in reversed(list(segments(data))):
        if marker == 0xDA:
            assert out[pos + 4] == 3
            out[pos + 4] = 2
            del out[pos + 5 + 4:pos + 5 + 6]
            out[pos + 2:pos + 4] = struct.pack(">H", length - 2)
        elif marker == 0xC0:
            assert out[pos + 9] == 3
            out[pos + 9] = 2
            del out[pos + 10 + 6:pos + 10 + 9]
            out[pos + 2:pos + 4] = struct.pack(">H", length - 3)
    return bytes(out)


def cmyk_reference(jpeg, work):
    """The library's RGB for a CMYK or YCCK JPEG, checked against djpeg."""
    inks = Image.open(jpeg)
    assert inks.mode == "CMYK", jpeg
    channel = lambda ink, black: 255 - (ink - ink * black // 255 + black)
    rgb = bytearray()
    for c, m, y, k in inks.getdata():
        rgb += bytes((channel(c, k), channel(m, k), channel(y, k)))
    decoded = os.path.join(work, "djpeg.ppm")
    djpeg(jpeg, decoded)
    _, _, djpeg_rgb = read_pnm(decoded)
    assert len(djpeg_rgb) == len(rgb) and all(abs(a - b) <= 1 for a, b in zip(rgb, djpeg_rgb)), jpeg
    return bytes(rgb)


def make_fixtures(work):
    photo = os.path.join(work, "photo.ppm")
    write_ppm(photo, WIDTH, HEIGHT, photo_pixels())
    out = lambda name: os.path.join(HERE, name)

    for name, options in (("baseline", []), ("progressive", ["-progressive"]), ("gray", ["-grayscale"]),
                          ("restart", ["-restart", "1"])):
        run("cjpeg", "-quality", "85", *options, "-outfile", out(name + ".jpg"), photo)
        if name == "gray":
            djpeg(out(name + ".jpg"), out(name + ".pgm"), "-colors", "256")
        else:
            djpeg(out(name + ".jpg"), out(name + ".ppm"))

    restart = open(out("restart.jpg"), "rb").read()
    first_scan = max(pos for pos, _, _ in segments(restart))
    cut = first_scan + (len(restart) - first_scan) * 3 // 5
    open(out("cut-off.jpg"), "wb").write(restart[:cut])
    djpeg(out("cut-off.jpg"), out("cut-off.ppm"))

    inks = cmyk_image()
    inks.save(out("cmyk.jpg"), quality=90)
    tiff = os.path.join(work, "inks.tif")
    inks.save(tiff)
    run("/usr/bin/convert", tiff, "-quality", "90", out("ycck.jpg"))
    for name, transform in (("cmyk", 0), ("ycck", 2)):
        data = open(out(name + ".jpg"), "rb").read()
        adobe = data.find(b"\xff\xee")
        assert data[adobe + 4:adobe + 9] == b"Adobe" and data[adobe + 15] == transform, name
        write_ppm(out(name + ".ppm"), WIDTH, HEIGHT, cmyk_reference(out(name + ".jpg"), work))

    baseline = open(out("baseline.jpg"), "rb").read()
    open(out("precision-12.jpg"), "wb").write(patched_precision(baseline))
    open(out("two-components.jpg"), "wb").write(patched_two_components(baseline))


# ---- Files the library wrote, read back by Pillow -------------------------------------------

# name, expected Pillow mode, the quality the file must have been saved with, progressive
WRITTEN = (
    ("written-q1", "RGB", 1, False),
    ("written-q50", "RGB", 50, False),
    ("written-q90", "RGB", 90, False),
    ("written-q100", "RGB", 100, False),
    ("written-q0", "RGB", 90, False),
    ("written-q101", "RGB", 90, False),
    ("written-progressive", "RGB", 90, True),
    ("written-gray", "L", 90, False),
)


def check_written(build, work):
    env = dict(os.environ, VELORN_JPEG_EXPORT_DIR=work)
    run(os.path.join(build, "tests", "imaging_tests"), "--gtest_filter=JpegRoundTrip.*", env=env,
        stdout=subprocess.DEVNULL)
    source = Image.open(os.path.join(work, "written-source.ppm"))
    for name, mode, quality, progressive in WRITTEN:
        image = Image.open(os.path.join(work, name + ".jpg"))
        image.load()
        assert image.mode == mode and image.size == source.size, name
        assert bool(image.info.get("progressive")) == progressive, name
        # Pillow saves through libjpeg's jpeg_set_quality with baseline tables as well.
        same_quality = os.path.join(work, "pillow.jpg")
        source.convert(mode).save(same_quality, quality=quality)
        assert image.quantization == Image.open(same_quality).quantization, name
        if quality >= 50:
            expected = source.convert(mode).tobytes()
            error = sum(abs(a - b) for a, b in zip(image.tobytes(), expected)) / len(expected)
            assert error < 6, (name, error)
        print("Pillow reads", name + ".jpg", "as", mode, "at quality", quality,
              "(progressive)" if progressive else "")


def main():
    with tempfile.TemporaryDirectory() as work:
        make_fixtures(work)
        if len(sys.argv) > 1:
            check_written(sys.argv[1], work)


if __name__ == "__main__":
    main()
