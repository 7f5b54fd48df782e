#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_inflate: zlib streams of text, noise, runs and filtered
image rows at several levels and strategies, streams with flush points and stored blocks,
and a few damaged ones (cut short, a wrong check value, bytes after the end, a preset
dictionary, a bad header).

Usage: make-inflate-seeds.py  (writes into corpus/inflate next to this script)
"""
import os
import random
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "inflate")


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, chunk=0, flush=zlib.Z_NO_FLUSH, zdict=None):
    if zdict is None:
        compressor = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strategy)
    else:
        compressor = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strategy, zdict)
    out = b""
    step = chunk or max(len(data), 1)
    for start in range(0, len(data), step):
        out += compressor.compress(data[start:start + step])
        if chunk:
            out += compressor.flush(flush)
    return out + compressor.flush(zlib.Z_FINISH)


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(13)
    words = [b"texture ", b"mip ", b"level ", b"alpha ", b"block ", b"the ", b"of ", b"\n"]
    text = b"".join(rng.choice(words) for _ in range(600))[:3000]
    noise = bytes(rng.randrange(256) for _ in range(1500))
    runs = bytes([7, 1, 9]) * 700 + bytes(300)
    rows = bytes((rng.randrange(7) - 3 + (i % 4 != 3)) & 0xFF if i % 1025 else 4 for i in range(4100))
    seeds = {
        "text-level6.z": deflate(text),
        "text-level1.z": deflate(text, 1),
        "text-level9.z": deflate(text, 9),
        "noise-level5.z": deflate(noise, 5),
        "runs-rle.z": deflate(runs, 5, zlib.Z_RLE),
        "rows-filtered.z": deflate(rows, 5, zlib.Z_FILTERED),
        "rows-huffman-only.z": deflate(rows, 5, zlib.Z_HUFFMAN_ONLY),
        "text-fixed.z": deflate(text, 6, zlib.Z_FIXED),
        "text-stored.z": deflate(text, 0),
        "text-sync-flush.z": deflate(text, 6, chunk=700, flush=zlib.Z_SYNC_FLUSH),
        "text-full-flush.z": deflate(text, 6, chunk=900, flush=zlib.Z_FULL_FLUSH),
        "empty.z": deflate(b""),
        "one-byte.z": deflate(b"x"),
        "cut-short.z": deflate(text)[:200],
        "no-check-value.z": deflate(text)[:-4],
        "wrong-check-value.z": deflate(text)[:-1] + b"\x00",
        "bytes-after-end.z": deflate(runs, 5) + b"trailing bytes",
        "preset-dictionary.z": deflate(text, 6, zdict=b"texture mip level"),
        "bad-header.z": b"\x78\x9d" + deflate(text)[2:],
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
