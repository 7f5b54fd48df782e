#!/usr/bin/python3
"""Regenerates the GIF test fixtures of this folder and the decodings they are checked against.

Run with Debian's python3 (Pillow), ImageMagick 6 (/usr/bin/convert) and giflib's tools (/usr/bin/gifbuild):

    /usr/bin/python3 tests/data/gif/make-fixtures.py [BUILD_DIR]

Three groups of files:
  * im-*.gif from ImageMagick and gb-*.gif from gifbuild (giflib's encoder), each with <name>.rgba: every
    frame as ImageMagick composes it (-coalesce), 8-bit R, G, B, A rows from the top, frame after frame.
    The gifbuild animations are laid out so that ImageMagick's composition and the library's agree: a frame
    disposed to the background covers the whole screen, a frame restored to the previous canvas follows
    one that is left in place, and the screen's background entry and each transparent index are never
    drawn visibly. gb-no-table.gif is gb-interlaced.gif with its global table taken out.
  * Byte-level files, each named after the fault it holds: minimum code sizes 1 and 10, and a file cut
    in the middle of a frame's image data.
  * written-anim.gif: what the library's writer stores for the animation of GifTest.cpp, with Pillow's
    decoding of its frames as written-anim.pillow.rgba. With BUILD_DIR the test program there writes it
    afresh; without it the committed copy is decoded again.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"
GIFBUILD = "/usr/bin/gifbuild"
KEYS = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def path(name):
    return os.path.join(HERE, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def store_coalesced(name):
    rgba = subprocess.run([CONVERT, path(name), "-coalesce", "-depth", "8", "RGBA:-"], check=True,
                          capture_output=True).stdout
    write(name[: -len(".gif")] + ".rgba", rgba)


# ---- ImageMagick -------------------------------------------------------------------------------------


def magick(picture, target_spec):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.png")
        picture.save(source)
        subprocess.run([CONVERT, source, target_spec], check=True)


def magick_fixtures():
    # A small picture of 24 colours written as GIF87a.
    im = Image.new("RGB", (13, 7))
    im.putdata([((x % 6) * 51, (y % 4) * 85, 255 - (x // 6) * 120) for y in range(7) for x in range(13)])
    magick(im, "gif87:" + path("im-87a.gif"))
    if read("im-87a.gif")[:6] != b"GIF87a":
        sys.exit("ImageMagick did not write GIF87a")
    store_coalesced("im-87a.gif")

    # 256 colours at random with short repeats: codes of every width from 9 to 12 bits and a table that
    # fills and starts again.
    rng = random.Random(1234)
    palette = []
    for i in range(256):
        palette += [(i * 53) % 256, (i * 97 + 31) % 256, (i * 193 + 7) % 256]
    indices = []
    while len(indices) < 96 * 64:
        indices += [rng.randrange(256)] * rng.choice((1, 1, 1, 2, 3))
    im = Image.new("P", (96, 64))
    im.putpalette(palette)
    im.putdata(indices[: 96 * 64])
    magick(im, path("im-noise.gif"))
    store_coalesced("im-noise.gif")


# ---- gifbuild ----------------------------------------------------------------------------------------


def color_map(colors):
    lines = [f"\trgb {r} {g} {b} is {KEYS[i]}" for i, (r, g, b) in enumerate(colors)]
    return "\n".join(lines) + "\nend\n"


def screen(width, height, colors, background):
    return (f"screen width {width}\nscreen height {height}\nscreen colors {len(colors)}\n"
            f"screen background {background}\n\nscreen map\n" + color_map(colors) + "\n")


def frame(left, top, rows, disposal=1, transparent=-1, local=None, interlaced=False, delay=10):
    text = (f"graphics control\n\tdisposal mode {disposal}\n\tuser input flag off\n\tdelay {delay}\n"
            f"\ttransparent index {transparent}\nend\n\n")
    text += f"image # 1\nimage left {left}\nimage top {top}\n"
    if interlaced:
        text += "image interlaced\n"
    if local is not None:
        text += "image map\n" + color_map(local)
    text += f"image bits {len(rows[0])} by {len(rows)}\n"
    text += "\n".join("".join(KEYS[i] for i in row) for row in rows) + "\n\n"
    return text


def grid(width, height, fn):
    return [[fn(x, y) for x in range(width)] for y in range(height)]


def gifbuild(name, text):
    data = subprocess.run([GIFBUILD], input=text.encode(), check=True, capture_output=True).stdout
    write(name, data)
    store_coalesced(name)


EIGHT = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 64, 32),
         (9, 9, 9)]
SIXTEEN = [((i * 37) % 256, (i * 91) % 256, (i * 151 + 40) % 256) for i in range(16)]


def gifbuild_fixtures():
    # 19 rows: every pass of the four has rows. Entry 7 is the background and never drawn.
    gifbuild("gb-interlaced.gif", screen(7, 19, EIGHT, 7) +
             frame(0, 0, grid(7, 19, lambda x, y: (x + 2 * y) % 7), interlaced=True))

    # Two full-screen frames, each with its own table.
    local_a = [(i * 30, 255 - i * 30, 100) for i in range(8)]
    local_b = [(200, i * 17, 255 - i * 17) for i in range(16)]
    gifbuild("gb-local-tables.gif", screen(6, 5, EIGHT, 7) +
             frame(0, 0, grid(6, 5, lambda x, y: (x * y + x) % 8), local=local_a) +
             frame(0, 0, grid(6, 5, lambda x, y: (3 * x + y) % 16), local=local_b))

    # A full frame without index 5, then a smaller one whose index-5 pixels leave the canvas as it is.
    gifbuild("gb-transparency.gif", screen(6, 5, SIXTEEN, 15) +
             frame(0, 0, grid(6, 5, lambda x, y: [0, 1, 2, 3, 4, 6, 7][(x + y) % 7])) +
             frame(1, 1, grid(4, 3, lambda x, y: 5 if (x + y) % 2 else 8 + x), transparent=5))

    # Every disposal method: left in place, restored to the previous canvas, restored to the background.
    frames = [
        frame(0, 0, grid(8, 6, lambda x, y: (x + y) % 6), disposal=1),
        frame(1, 1, grid(3, 3, lambda x, y: 8 + (x + y) % 3), disposal=3),
        frame(3, 3, grid(4, 2, lambda x, y: 11 + x % 2), disposal=1),
        frame(0, 0, grid(8, 6, lambda x, y: (2 * x + y) % 6), disposal=2),
        frame(6, 4, grid(2, 2, lambda x, y: 12 + y), disposal=1),
        frame(0, 0, grid(3, 2, lambda x, y: 14 if x == 1 else 13), disposal=0, transparent=14),
    ]
    # An application extension before the first frame and a comment between two frames, both skipped.
    frames.insert(3, "comment\nbetween frames 3 and 4\nend\n\n")
    gifbuild("gb-disposal.gif", screen(8, 6, SIXTEEN, 15) + "netscape loop 0\n\n" + "".join(frames))


def strip_global_table(source, target):
    data = read(source)
    packed = data[10]
    table = 3 * (2 << (packed & 7))
    # No table, but a size field of 7: readers that make up a palette make one of 256 entries.
    write(target, data[:10] + bytes([(packed & 0x70) | 7]) + data[11:13] + data[13 + table:])


# ---- Byte-level files --------------------------------------------------------------------------------


def sub_blocks(data):
    out = b""
    for i in range(0, len(data), 255):
        out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
    return out + b"\0"


def lzw_bits(codes):
    """Packs (code, width) pairs least significant bit first."""
    value = 0
    count = 0
    for code, width in codes:
        value |= code << count
        count += width
    return value.to_bytes((count + 7) // 8, "little")


def one_frame(width, height, min_code_size, codes):
    header = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
    descriptor = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    return header + descriptor + bytes([min_code_size]) + sub_blocks(lzw_bits(codes)) + b"\x3b"


def image_data_start(data, frame_index):
    """The offset of the minimum code size byte of a frame."""
    pos = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    frames = 0
    while True:
        if data[pos] == 0x21:
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif data[pos] == 0x2C:
            packed = data[pos + 9]
            pos += 10 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0)
            if frames == frame_index:
                return pos
            frames += 1
            pos += 1
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        else:
            sys.exit("unexpected block")


def byte_level_fixtures():
    # 2 x 2 pixels of a two-entry table. The codes are valid for a minimum code size of 2; the
    # reader must refuse the size byte before it reads any of them.
    codes = [(4, 3), (0, 3), (1, 3), (1, 3), (0, 4), (5, 4)]
    write("min-code-size-1.gif", one_frame(2, 2, 1, codes))
    write("min-code-size-10.gif", one_frame(2, 2, 10, codes))
    data = read("gb-disposal.gif")
    write("cut-in-image-data.gif", data[:image_data_start(data, 2) + 4])


# ---- Files of our writer -----------------------------------------------------------------------------


def pillow_frames(name):
    out = b""
    with Image.open(path(name)) as im:
        for i in range(im.n_frames):
            im.seek(i)
            out += im.convert("RGBA").tobytes()
    return out


def written_fixtures(build_dir):
    if build_dir:
        env = dict(os.environ, VELORN_GIF_EXPORT_DIR=HERE)
        program = os.path.join(build_dir, "tests", "imaging_tests")
        subprocess.run([program, "--gtest_filter=GifWrittenFiles.*"], check=True, env=env)
    write("written-anim.pillow.rgba", pillow_frames("written-anim.gif"))


if __name__ == "__main__":
    magick_fixtures()
    gifbuild_fixtures()
    strip_global_table("gb-interlaced.gif", "gb-no-table.gif")
    byte_level_fixtures()
    written_fixtures(sys.argv[1] if len(sys.argv) > 1 else None)
