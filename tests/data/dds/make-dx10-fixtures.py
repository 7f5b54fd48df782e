#!/usr/bin/python3
"""Regenerates the fixtures of DDS files in the newer block formats (BC4, BC5, BC6H, BC7)
and with the DX10 header, in this folder.

  * nv-bc4-mips, nv-bc5-mips: written by NVIDIA's nvcompress (Debian libnvtt-bin), which
    stores BC4 and BC5 under the FourCCs ATI1 and ATI2; dx10-bc4-mips and dx10-bc5-mips hold
    the same surfaces behind a DX10 header (BC4_UNORM, BC5_UNORM).
  * bc7-modes: 72 blocks of random bits, eight in each of the eight modes and eight with no
    mode (a first byte of 0), as a 16 x 70 surface (the last row of blocks is cut). A block
    of no mode decodes to all zeros, transparent black; Pillow 9.4 gives it opaque black,
    so the reference holds zeros there.
  * bc6h-unsigned: random blocks in each of the fourteen modes and the four reserved ones, a
    16 x 60 surface. Of many random blocks per mode those whose texels lie most inside 0..1
    are kept, since Pillow clamps its 8-bit decoding there.
  * bc6h-signed: the same for the two modes whose endpoints are not differences (0x03 and
    0x1E), 16 x 36. Pillow 9.4 does not sign-extend the endpoints it adds up from
    differences, so its signed decoding of the other modes is wrong wherever such an
    endpoint is negative; the tests check those modes' signed arithmetic with worked blocks.
  * bc5-signed: random blocks under the FourCC BC5S; dx10-bc4-signed holds their red halves
    as BC4_SNORM. Pillow 9.4 maps signed endpoints to 63..191 but the entries -1 and +1 of
    the six-value palette to 0 and 255, so the reference is decoded here from the format's
    definition: values in [-1, 1] (-128 counting as -127) stored as round((v + 1) * 127.5).

Each NAME.dds comes with NAME.levels (one "width height" line per surface in file order)
and NAME.rgba: every surface as Pillow decodes it, R, G, B, A bytes, concatenated (Pillow
decodes each surface from a one-surface copy). Pillow reads BC4 only under ATI1, so the
copies of BC4 surfaces carry that FourCC, and signed BC4 as the red channel of BC5S.

It also writes a few DX10 seeds of the DDS fuzz target (fuzz/corpus/dds/dx10-*.dds): a
cube map, a volume, an array of huge size, a typeless and a 1D texture, a cut DX10 header.

Run with Debian's python3 (it has Pillow): /usr/bin/python3 make-dx10-fixtures.py
The tests read only the committed files; the tools are needed only to regenerate them.
"""
import os
import random
import shutil
import struct
import subprocess
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))

CAPS, HEIGHT, WIDTH, PIXELFORMAT, MIPMAPCOUNT, LINEARSIZE = 0x1, 0x2, 0x4, 0x1000, 0x20000, 0x80000
FOURCC = 0x4
TEXTURE, COMPLEX, MIPMAP = 0x1000, 0x8, 0x400000
TEXTURE2D = 3


def fourcc_value(code):
    return struct.unpack('<I', code.encode('ascii'))[0]


def header(width, height, fourcc, size, mips=0):
    flags = CAPS | HEIGHT | WIDTH | PIXELFORMAT | LINEARSIZE | (MIPMAPCOUNT if mips else 0)
    caps1 = TEXTURE | (COMPLEX | MIPMAP if mips else 0)
    data = struct.pack('<4s7I44x', b'DDS ', 124, flags, height, width, size, 0, mips)
    data += struct.pack('<8I', 32, FOURCC, fourcc_value(fourcc), 0, 0, 0, 0, 0)
    data += struct.pack('<5I', caps1, 0, 0, 0, 0)
    return data


def dx10(dxgi, array_size=1):
    return struct.pack('<5I', dxgi, TEXTURE2D, 0, array_size, 0)


def block_surfaces(width, height, mips, block_bytes):
    """(width, height, size) of each level of a block chain."""
    levels = []
    for _ in range(max(1, mips)):
        levels.append((width, height, ((width + 3) // 4) * ((height + 3) // 4) * block_bytes))
        width, height = max(1, width // 2), max(1, height // 2)
    return levels


def pillow_rgba(fourcc, width, height, data, extension=b''):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, 'one.dds')
        with open(path, 'wb') as f:
            f.write(header(width, height, fourcc, len(data)) + extension + data)
        with Image.open(path) as image:
            assert image.size == (width, height)
            return image.convert('RGBA').tobytes()


def write_fixture(name, file_bytes, levels, rgba):
    with open(os.path.join(HERE, name + '.dds'), 'wb') as f:
        f.write(file_bytes)
    with open(os.path.join(HERE, name + '.levels'), 'w') as f:
        f.writelines('%d %d\n' % level for level in levels)
    with open(os.path.join(HERE, name + '.rgba'), 'wb') as f:
        f.write(rgba)


def chain_fixtures(name, dx10_name, dxgi, file_bytes, block_bytes, pillow_fourcc):
    """A block chain of another program, decoded level by level, and its DX10 twin."""
    width, height, mips = struct.unpack_from('<2I', file_bytes, 12)[::-1] + (struct.unpack_from('<I', file_bytes, 28)[0],)
    levels = block_surfaces(width, height, mips, block_bytes)
    rgba, offset = b'', 128
    for w, h, size in levels:
        rgba += pillow_rgba(pillow_fourcc, w, h, file_bytes[offset:offset + size])
        offset += size
    assert offset == len(file_bytes)
    sizes = [(w, h) for w, h, _ in levels]
    write_fixture(name, file_bytes, sizes, rgba)
    twin = bytearray(file_bytes[:128])
    struct.pack_into('<I', twin, 84, fourcc_value('DX10'))
    write_fixture(dx10_name, bytes(twin) + dx10(dxgi) + file_bytes[128:], sizes, rgba)


def source_image(path, width, height):
    image = Image.new('RGB', (width, height))
    for y in range(height):
        for x in range(width):
            image.putpixel((x, y), ((x * 255) // (width - 1), (y * 255) // (height - 1), (x * y * 13) & 0xFF))
    image.save(path)


def nvcompress_fixtures():
    nvcompress = shutil.which('nvcompress')
    if not nvcompress:
        print('nvcompress not found (Debian libnvtt-bin): its fixtures are left as they are')
        return
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, 'source.png')
        source_image(source, 32, 16)
        for option, name, dx10_name, dxgi, block_bytes, code in (
                ('-bc4', 'nv-bc4-mips', 'dx10-bc4-mips', 80, 8, 'ATI1'),
                ('-bc5', 'nv-bc5-mips', 'dx10-bc5-mips', 83, 16, 'ATI2')):
            target = os.path.join(scratch, name + '.dds')
            subprocess.run([nvcompress, option, source, target], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            with open(target, 'rb') as f:
                data = f.read()
            assert struct.unpack_from('<4s', data, 84)[0] == code.encode('ascii'), name
            chain_fixtures(name, dx10_name, dxgi, data, block_bytes, code)


def random_block(rng, low_bits, low_value):
    value = (rng.getrandbits(128) & ~((1 << low_bits) - 1)) | low_value
    return value.to_bytes(16, 'little')


def bc7_fixture(rng):
    blocks = []
    for mode in range(8):
        blocks += [random_block(rng, mode + 1, 1 << mode) for _ in range(8)]
    blocks += [random_block(rng, 8, 0) for _ in range(8)]  # no mode
    rng.shuffle(blocks)
    width, height = 16, 70
    assert len(blocks) == (width // 4) * ((height + 3) // 4)
    data = b''.join(blocks)
    extension = dx10(98)
    rgba = bytearray(pillow_rgba('DX10', width, height, data, extension))
    for k, block in enumerate(blocks):
        if block[0] == 0:
            for i in range(16):
                x, y = (k % 4) * 4 + i % 4, (k // 4) * 4 + i // 4
                if y < height:
                    rgba[4 * (y * width + x):4 * (y * width + x) + 4] = bytes(4)
    rgba = bytes(rgba)
    write_fixture('bc7-modes', header(width, height, 'DX10', len(data)) + extension + data, [(width, height)], rgba)


BC6H_MODES = [(2, 0x00), (2, 0x01)] + [(5, code) for code in (0x02, 0x06, 0x0A, 0x0E, 0x12, 0x16, 0x1A, 0x1E,
                                                               0x03, 0x07, 0x0B, 0x0F)]
BC6H_RESERVED = [0x13, 0x17, 0x1B, 0x1F]


def bc6h_fixture(rng, name, dxgi, modes, height):
    extension = dx10(dxgi)
    chosen = []
    for bits, code in modes:
        candidates = [random_block(rng, bits, code) for _ in range(64)]
        # Decode the candidates as one 4 x 256 surface and score each block by the channels
        # Pillow leaves strictly inside 0..255.
        rgba = pillow_rgba('DX10', 4, 4 * len(candidates), b''.join(candidates), extension)
        scored = []
        for k, block in enumerate(candidates):
            part = rgba[k * 64:(k + 1) * 64]
            inside = sum(1 for i, v in enumerate(part) if i % 4 != 3 and 0 < v < 255)
            scored.append((-inside, k, block))
        scored.sort()
        chosen += [block for _, _, block in scored[:3]] + [candidates[0]]
    chosen += [random_block(rng, 5, code) for code in BC6H_RESERVED]
    rng.shuffle(chosen)
    width = 16
    assert len(chosen) == (width // 4) * (height // 4)
    data = b''.join(chosen)
    rgba = pillow_rgba('DX10', width, height, data, extension)
    write_fixture(name, header(width, height, 'DX10', len(data)) + extension + data, [(width, height)], rgba)


def signed_bc4(block):
    """The 16 values of a signed BC4 block as the format defines them, mapped to 0..255."""
    from fractions import Fraction
    e0, e1 = [max(-127, b - 256 if b > 127 else b) for b in block[:2]]
    if e0 > e1:
        palette = [Fraction(e0), Fraction(e1)] + [Fraction((8 - i) * e0 + (i - 1) * e1, 7) for i in range(2, 8)]
    else:
        palette = [Fraction(e0), Fraction(e1)] + [Fraction((6 - i) * e0 + (i - 1) * e1, 5) for i in range(2, 6)]
        palette += [Fraction(-127), Fraction(127)]
    bits = int.from_bytes(block[2:8], 'little')
    values = []
    for i in range(16):
        v = palette[(bits >> (3 * i)) & 7] / 127  # in [-1, 1]
        scaled = (v + 1) * Fraction(255, 2)
        values.append(int(scaled + Fraction(1, 2)))  # nearest, halves up
    return values


def signed_rgba(blocks, width, height):
    rgba = bytearray(width * height * 4)
    for k, block in enumerate(blocks):
        red, green = signed_bc4(block[:8]), signed_bc4(block[8:])
        for i in range(16):
            x, y = (k % (width // 4)) * 4 + i % 4, (k // (width // 4)) * 4 + i // 4
            rgba[4 * (y * width + x):4 * (y * width + x) + 4] = bytes([red[i], green[i], 0, 255])
    return bytes(rgba)


def signed_fixtures(rng):
    width, height = 16, 8
    blocks = []
    for _ in range((width // 4) * (height // 4)):
        block = bytearray(rng.getrandbits(128).to_bytes(16, 'little'))
        blocks.append(bytes(block))
    # Endpoints at the ends of the range and in both orders, so that -128, -127 and +127
    # and both palettes appear.
    for k, (e0, e1) in enumerate(((-128, 127), (127, -128), (-127, -127), (0, 0), (5, -5), (-5, 5))):
        block = bytearray(blocks[k])
        block[0], block[1] = e0 & 0xFF, e1 & 0xFF
        blocks[k] = bytes(block)
    data = b''.join(blocks)
    rgba = signed_rgba(blocks, width, height)
    write_fixture('bc5-signed', header(width, height, 'BC5S', len(data)) + data, [(width, height)], rgba)
    # BC4_SNORM from the red halves; Pillow decodes them as the red channel of BC5S blocks.
    red = b''.join(block[:8] for block in blocks)
    extension = dx10(81)
    write_fixture('dx10-bc4-signed', header(width, height, 'DX10', len(red)) + extension + red, [(width, height)],
                  rgba)


def fuzz_seeds():
    corpus = os.path.join(HERE, '..', '..', '..', 'fuzz', 'corpus', 'dds')
    argb = bytes(range(256))

    def seed(name, dxgi, dimension=TEXTURE2D, misc=0, array_size=1, depth=0, mips=0, data=argb[:64]):
        head = bytearray(header(4, 4, 'DX10', 64, mips))
        if depth:
            struct.pack_into('<I', head, 8, struct.unpack_from('<I', head, 8)[0] | 0x800000)
            struct.pack_into('<I', head, 24, depth)
        with open(os.path.join(corpus, name + '.dds'), 'wb') as f:
            f.write(bytes(head) + struct.pack('<5I', dxgi, dimension, misc, array_size, 0) + data)

    seed('dx10-cube-mips', 87, misc=4, mips=3, data=(argb[:84] * 6))
    seed('dx10-volume', 87, dimension=4, depth=2, data=argb[:128])
    seed('dx10-array-huge', 98, array_size=0xFFFFFFFF, data=argb[:16])
    seed('dx10-typeless', 27)
    seed('dx10-1d', 87, dimension=2)
    with open(os.path.join(corpus, 'dx10-cut-header.dds'), 'wb') as f:
        f.write(header(4, 4, 'DX10', 64) + struct.pack('<2I', 98, TEXTURE2D))


if __name__ == '__main__':
    generator = random.Random(25)
    nvcompress_fixtures()
    bc7_fixture(generator)
    bc6h_fixture(generator, 'bc6h-unsigned', 95, BC6H_MODES, 60)
    bc6h_fixture(generator, 'bc6h-signed', 96, [(5, 0x03), (5, 0x1E)] * 4, 36)
    signed_fixtures(generator)
    fuzz_seeds()
