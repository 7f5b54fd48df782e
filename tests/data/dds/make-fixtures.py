#!/usr/bin/python3
"""Regenerates the DDS test fixtures in this folder.

Two kinds of fixture:
  * byte-level files written here field by field, each with NAME.expected: the pixel bytes
    of every image the reader is to give, concatenated in file order, in the library's
    in-memory layout (B, G, R, A order for the RGB formats);
  * files written by ImageMagick (`convert`) and NVIDIA's `nvcompress`, each with
    NAME.levels (one "width height" line per image in file order) and NAME.rgba (every
    image as decoded by Pillow, R, G, B, A bytes, concatenated). Pillow decodes each image
    from a one-surface copy of its bytes, so every mip level and cube face is checked.

Run with Debian's python3 (it has Pillow): /usr/bin/python3 make-fixtures.py
The tests read only the committed files; the tools are needed only to regenerate them.
"""
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Header flags, pixel format flags and caps.
CAPS, HEIGHT, WIDTH, PITCH, PIXELFORMAT = 0x1, 0x2, 0x4, 0x8, 0x1000
MIPMAPCOUNT, LINEARSIZE, DEPTH = 0x20000, 0x80000, 0x800000
ALPHAPIXELS, FOURCC, RGB, LUMINANCE = 0x1, 0x4, 0x40, 0x20000
BUMPLUMINANCE, BUMPDUDV = 0x40000, 0x80000
TEXTURE, COMPLEX, MIPMAP = 0x1000, 0x8, 0x400000
CUBEMAP, VOLUME = 0x200, 0x200000
LINEAR_FLAGS = CAPS | HEIGHT | WIDTH | PIXELFORMAT | LINEARSIZE
PITCH_FLAGS = CAPS | HEIGHT | WIDTH | PIXELFORMAT | PITCH


def header(width, height, flags, size, pf_flags, fourcc=0, bits=0, masks=(0, 0, 0, 0), depth=0, mips=0,
           caps1=TEXTURE, caps2=0):
    if isinstance(fourcc, str):
        fourcc = struct.unpack('<I', fourcc.encode('ascii'))[0]
    data = struct.pack('<4s7I44x', b'DDS ', 124, flags, height, width, size, depth, mips)
    data += struct.pack('<8I', 32, pf_flags, fourcc, bits, *masks)
    data += struct.pack('<5I', caps1, caps2, 0, 0, 0)
    assert len(data) == 128
    return data


def pattern(count, seed):
    return bytes((i * 7 + seed * 31 + 1) & 0xFF for i in range(count))


def swap_red_blue(data, bytes_per_pixel):
    out = bytearray(data)
    for i in range(0, len(out), bytes_per_pixel):
        out[i], out[i + 2] = out[i + 2], out[i]
    return bytes(out)


def write(name, data, expected=None):
    with open(os.path.join(HERE, name + '.dds'), 'wb') as f:
        f.write(data)
    if expected is not None:
        with open(os.path.join(HERE, name + '.expected'), 'wb') as f:
            f.write(expected)


def simple(name, width, height, bytes_per_pixel, pf_flags, fourcc=0, bits=0, masks=(0, 0, 0, 0), swap=False,
           seed=1):
    """One linear surface whose bytes load unchanged (or with red and blue exchanged). The
    unused byte of 32-bit surfaces without alpha is 0xFF, as writers fill it."""
    data = pattern(width * height * bytes_per_pixel, seed)
    if bits == 32 and not pf_flags & ALPHAPIXELS and masks[3] == 0:
        data = bytes(0xFF if i % 4 == 3 else b for i, b in enumerate(data))
    expected = swap_red_blue(data, bytes_per_pixel) if swap else data
    write(name, header(width, height, LINEAR_FLAGS, len(data), pf_flags, fourcc, bits, masks) + data, expected)


def byte_level():
    # RGB rows, masks compared with the packed layouts; 32-bit rows exchange red and blue
    # when blue sits in the third byte.
    simple('r3g3b2', 4, 2, 1, RGB, bits=8, masks=(0xE0, 0x1C, 0x03, 0))
    simple('r5g6b5', 4, 2, 2, RGB, bits=16, masks=(0xF800, 0x07E0, 0x001F, 0))
    simple('x1r5g5b5', 4, 2, 2, RGB, bits=16, masks=(0x7C00, 0x03E0, 0x001F, 0))
    simple('x4r4g4b4', 4, 2, 2, RGB, bits=16, masks=(0x0F00, 0x00F0, 0x000F, 0))
    simple('a1r5g5b5', 4, 2, 2, RGB | ALPHAPIXELS, bits=16, masks=(0x7C00, 0x03E0, 0x001F, 0x8000))
    simple('a4r4g4b4', 4, 2, 2, RGB | ALPHAPIXELS, bits=16, masks=(0x0F00, 0x00F0, 0x000F, 0xF000))
    simple('rgb32-bgr-masks', 2, 2, 4, RGB, bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0), swap=True)
    simple('argb32-bgr-masks', 2, 2, 4, RGB | ALPHAPIXELS, bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
           swap=True)
    # Luminance.
    simple('l8', 4, 2, 1, LUMINANCE, bits=8, masks=(0xFF, 0, 0, 0))
    simple('a8l8', 4, 2, 2, LUMINANCE | ALPHAPIXELS, bits=16, masks=(0xFF, 0, 0, 0xFF00))
    simple('l16', 4, 2, 2, LUMINANCE, bits=16, masks=(0xFFFF, 0, 0, 0))
    # Direct3D format numbers in the FourCC field.
    for number, bytes_per_pixel in ((36, 8), (111, 2), (113, 8), (114, 4), (116, 16)):
        simple('fourcc-%d' % number, 2, 2, bytes_per_pixel, FOURCC, fourcc=number)
    # The bump flags.
    simple('bumpluminance-32', 2, 2, 4, BUMPLUMINANCE, bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0), swap=True)
    simple('bumpdudv-16', 4, 2, 2, BUMPDUDV, bits=16, masks=(0xFF, 0xFF00, 0, 0))
    simple('bumpdudv-32', 2, 2, 4, BUMPDUDV, bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000), swap=True)
    simple('bumpdudv-64', 2, 2, 8, BUMPDUDV, bits=64)

    # Refused: an unknown FourCC (also when RGB is set beside it: FourCC decides), 16-bit
    # masks of no format, a bump-luminance surface with blue in the low byte.
    write('fourcc-dxt2', header(8, 8, LINEAR_FLAGS, 64, FOURCC, fourcc='DXT2') + pattern(64, 2))
    write('fourcc-unknown-with-rgb',
          header(2, 2, LINEAR_FLAGS, 16, FOURCC | RGB, fourcc='DXT2', bits=32,
                 masks=(0xFF0000, 0xFF00, 0xFF, 0)) + pattern(16, 2))
    write('rgb16-unknown-masks',
          header(4, 2, LINEAR_FLAGS, 16, RGB, bits=16, masks=(0x001F, 0x07E0, 0xF800, 0)) + pattern(16, 2))
    write('bumpluminance-32-blue-low',
          header(2, 2, LINEAR_FLAGS, 16, BUMPLUMINANCE, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0)) + pattern(16, 2))

    # Pitch mode: a 24-bit surface of width 3 with rows every 12 bytes (9 bytes of pixels).
    rows = [pattern(9, 3 + y) for y in range(2)]
    write('rgb24-pitch12-w3',
          header(3, 2, PITCH_FLAGS, 12, RGB, bits=24, masks=(0xFF0000, 0xFF00, 0xFF, 0))
          + b''.join(row + b'\xEE\xEE\xEE' for row in rows), b''.join(rows))
    # Pitched rows cut by the end of the file keep what arrived: one and a half rows of four.
    rows = [pattern(9, 11 + y) for y in range(4)]
    padded = b''.join(row + b'\xEE\xEE\xEE' for row in rows)
    write('rgb24-pitch-truncated',
          header(3, 4, PITCH_FLAGS, 12, RGB, bits=24, masks=(0xFF0000, 0xFF00, 0xFF, 0)) + padded[:18],
          rows[0] + rows[1][:6] + bytes(3 + 18))
    # A pitch far beyond the file: the first row is all the file holds.
    write('rgb24-pitch-huge',
          header(3, 2, PITCH_FLAGS, 0xFFFFFFF0, RGB, bits=24, masks=(0xFF0000, 0xFF00, 0xFF, 0)) + padded[:24],
          rows[0] + bytes(9))
    # A pitch below one row of pixels counts as 0: the rows are computed, here 12 bytes.
    data = pattern(24, 4)
    write('pitch-below-row', header(4, 2, PITCH_FLAGS, 5, RGB, bits=24, masks=(0xFF0000, 0xFF00, 0xFF, 0)) + data,
          data)
    # A linear size beyond the first surface counts as 0: both levels load in place.
    data = pattern(16 + 4, 5)
    write('linear-size-beyond',
          header(2, 2, LINEAR_FLAGS | MIPMAPCOUNT, 4096, RGB | ALPHAPIXELS, bits=32,
                 masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), mips=2, caps1=TEXTURE | COMPLEX | MIPMAP) + data,
          data)
    # Block surfaces are read whole even when the header says pitch (here one block row).
    data = pattern(32, 6)
    write('dxt1-pitch-flag', header(8, 8, PITCH_FLAGS, 16, FOURCC, fourcc='DXT1') + data, data)

    # Layouts: a volume of depth 4 with 3 levels (4 + 2 + 1 slices of 4x4, 2x2, 1x1), and a
    # cube map with three of its faces (+X, +Y, +Z).
    data = pattern(4 * 64 + 2 * 16 + 4, 7)
    write('volume-4x3',
          header(4, 4, LINEAR_FLAGS | MIPMAPCOUNT | DEPTH, 64, RGB | ALPHAPIXELS, bits=32,
                 masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), depth=4, mips=3,
                 caps1=TEXTURE | COMPLEX | MIPMAP, caps2=VOLUME) + data, data)
    data = pattern(3 * 16, 8)
    write('cube-three-faces',
          header(2, 2, LINEAR_FLAGS, 16, RGB | ALPHAPIXELS, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                 caps1=TEXTURE | COMPLEX, caps2=CUBEMAP | 0x400 | 0x1000 | 0x4000) + data, data)

    # Truncated: 4 levels of 8x8 cut inside level 1 load with the missing bytes zero; a file
    # shorter than its header is not recognised at all.
    argb = dict(pf_flags=RGB | ALPHAPIXELS, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    data = pattern(256 + 64 + 16 + 4, 9)
    write('truncated-mips',
          header(8, 8, LINEAR_FLAGS | MIPMAPCOUNT, 256, mips=4, caps1=TEXTURE | COMPLEX | MIPMAP, **argb) + data[:286],
          data[:286] + bytes(len(data) - 286))
    write('truncated-header', (header(8, 8, LINEAR_FLAGS, 256, **argb) + data)[:100])

    # Counts and sizes the file cannot hold.
    data = pattern(64 + 16 + 4, 10)
    write('huge-mip-count',
          header(4, 4, LINEAR_FLAGS | MIPMAPCOUNT, 64, mips=0xFFFFFFFF, caps1=TEXTURE | COMPLEX | MIPMAP, **argb)
          + data)
    write('huge-volume-depth',
          header(4, 4, LINEAR_FLAGS | DEPTH, 64, depth=0xFFFFFFFF, caps1=TEXTURE | COMPLEX, caps2=VOLUME, **argb)
          + data)
    write('huge-size', header(40000, 40000, LINEAR_FLAGS, 0, **argb) + data)
    write('cube-without-faces', header(4, 4, LINEAR_FLAGS, 64, caps1=TEXTURE | COMPLEX, caps2=CUBEMAP, **argb) + data)


# ---- Files written by other programs --------------------------------------------------------

def source_image(path, width, height, with_alpha):
    from PIL import Image
    image = Image.new('RGBA', (width, height))
    for y in range(height):
        for x in range(width):
            alpha = (x * 8 + y * 16) & 0xFF if with_alpha else 255
            image.putpixel((x, y), ((x * 255) // (width - 1), (y * 255) // (height - 1), (x * y * 13) & 0xFF, alpha))
    image.save(path)


def surfaces(path):
    """The (width, height, offset, size) of every surface of a DDS file, in file order, and
    its header bytes."""
    with open(path, 'rb') as f:
        data = f.read()
    fields = struct.unpack_from('<4s7I', data, 0)
    flags, height, width, mips = fields[2], fields[3], fields[4], fields[7]
    pf_flags, fourcc, bits = struct.unpack_from('<3I', data, 80)
    caps2 = struct.unpack_from('<I', data, 112)[0]
    levels = mips if mips >= 2 else 1
    faces = bin(caps2 & 0xFC00).count('1') if caps2 & CUBEMAP else 1
    block = {b'DXT1': 8, b'DXT3': 16, b'DXT5': 16}.get(struct.pack('<I', fourcc)) if pf_flags & FOURCC else None
    result, offset = [], 128
    for _ in range(faces):
        w, h = width, height
        for _ in range(levels):
            if block:
                size = max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * block
            else:
                size = ((w * bits // 8 + 3) // 4 * 4 if flags & PITCH and not flags & LINEARSIZE else w * bits // 8) * h
            result.append((w, h, offset, size))
            offset += size
            w, h = max(1, w // 2), max(1, h // 2)
    assert offset == len(data), (path, offset, len(data))
    return result, data[:128]


def decode_with_pillow(path, name):
    """Writes NAME.levels and NAME.rgba from one-surface copies of each surface."""
    from PIL import Image
    parts, head = surfaces(path)
    with open(path, 'rb') as f:
        data = f.read()
    levels, rgba = [], b''
    with tempfile.TemporaryDirectory() as scratch:
        for index, (w, h, offset, size) in enumerate(parts):
            single = bytearray(head)
            flags = struct.unpack_from('<I', single, 8)[0] & ~MIPMAPCOUNT
            pitch_mode = flags & PITCH and not flags & LINEARSIZE
            struct.pack_into('<5I', single, 8, flags, h, w, size // h if pitch_mode else size, 0)
            struct.pack_into('<I', single, 28, 0)  # mip count
            struct.pack_into('<2I', single, 108, TEXTURE, 0)  # caps 1 and 2
            one = os.path.join(scratch, '%d.dds' % index)
            with open(one, 'wb') as f:
                f.write(bytes(single) + data[offset:offset + size])
            with Image.open(one) as image:
                assert image.size == (w, h), (name, index, image.size, (w, h))
                rgba += image.convert('RGBA').tobytes()
            levels.append('%d %d\n' % (w, h))
    with open(os.path.join(HERE, name + '.levels'), 'w') as f:
        f.writelines(levels)
    with open(os.path.join(HERE, name + '.rgba'), 'wb') as f:
        f.write(rgba)


def cube_source(path, size):
    """An uncompressed 32-bit cube map of six distinct faces, as nvcompress's input."""
    faces = b''
    for face in range(6):
        for y in range(size):
            for x in range(size):
                faces += bytes([(x * 32 + face * 40) & 0xFF, (y * 32) & 0xFF, (face * 50) & 0xFF, 255])
    with open(path, 'wb') as f:
        f.write(header(size, size, PITCH_FLAGS, size * 4, RGB | ALPHAPIXELS, bits=32,
                       masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), caps1=TEXTURE | COMPLEX,
                       caps2=CUBEMAP | 0xFC00) + faces)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def other_programs():
    convert = shutil.which('convert', path='/usr/bin')
    nvcompress = shutil.which('nvcompress')
    with tempfile.TemporaryDirectory() as scratch:
        opaque = os.path.join(scratch, 'opaque.png')
        alpha = os.path.join(scratch, 'alpha.png')
        source_image(opaque, 32, 16, False)
        source_image(alpha, 32, 16, True)
        made = []
        if convert:
            for name, compression, source in (('im-dxt1-mips', 'dxt1', opaque), ('im-dxt5-mips', 'dxt5', alpha),
                                              ('im-argb-mips', 'none', alpha)):
                target = os.path.join(HERE, name + '.dds')
                run(convert, source, '-define', 'dds:compression=' + compression, '-define', 'dds:mipmaps=5', target)
                made.append((target, name))
        else:
            print('ImageMagick convert not found: its fixtures are left as they are')
        if nvcompress:
            cube = os.path.join(scratch, 'cube.dds')
            cube_source(cube, 8)
            for name, options, source in (('nv-dxt3-mips', ['-bc2', '-alpha'], alpha),
                                          ('nv-argb-pitch', ['-rgb', '-alpha'], alpha),
                                          ('nv-cube-dxt1', ['-bc1'], cube)):
                target = os.path.join(HERE, name + '.dds')
                run(nvcompress, *options, source, target)
                made.append((target, name))
        else:
            print('nvcompress not found (Debian libnvtt-bin): its fixtures are left as they are')
        for target, name in made:
            decode_with_pillow(target, name)


if __name__ == '__main__':
    byte_level()
    other_programs()
