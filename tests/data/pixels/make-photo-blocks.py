#!/usr/bin/python3
"""Writes photo-blocks.png, the natural-image fixture of the block encoders' quality tests:
a 96 x 64 cut from the cat photograph that Debian's python3-skimage ships (chelsea.png),
taken where fur, whiskers and background meet, as an RGB PNG written by Pillow."""
import os
import sys

from PIL import Image

SOURCE = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"
BOX = (150, 90, 246, 154)  # left, top, right, bottom

def main():
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "photo-blocks.png")
    Image.open(source).convert("RGB").crop(BOX).save(target, optimize=True)
    print("wrote", target)

if __name__ == "__main__":
    main()
