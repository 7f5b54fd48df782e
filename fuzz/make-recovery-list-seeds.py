#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_recovery_list: recovery lists whole, empty, cut short,
with a wrong signature, a count beyond the file, and bytes behind the last entry.

Usage: make-recovery-list-seeds.py  (writes into corpus/recovery_list next to this script)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "recovery_list")


def entry(target, source, base, apply_alpha=0, target_format=0, setting=0, mips=0, cube=0, faces=0,
          volume=0, slices=0):
    name = base.encode()
    fields = bytes([target, source, apply_alpha, target_format, setting, 0, 0, mips, cube, faces, volume,
                    slices, len(name)])
    return fields + name.ljust(255, b"\0")


def header(count, signature=b"VELN"):
    return signature + struct.pack("<I", count)


def main():
    os.makedirs(OUT, exist_ok=True)
    two = entry(3, 1, "textures/wall") + entry(4, 3, "textures/floor", target_format=222, mips=3)
    cube = entry(4, 5, "sky", cube=1, faces=6) + entry(4, 1, "fog", volume=1, slices=4, apply_alpha=1)
    seeds = {
        "empty.vln": header(0),
        "two-entries.vln": header(2) + two,
        "cube-and-volume.vln": header(2) + cube,
        "trailer.vln": header(1) + two[:268] + b"extra bytes",
        "count-beyond-file.vln": header(3) + two,
        "huge-count.vln": header(0xFFFFFFFF) + two[:268],
        "cut-in-entry.vln": header(1) + two[:100],
        "cut-in-header.vln": header(1)[:5],
        "wrong-signature.vln": header(1, b"VELM") + two[:268],
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
