#!/usr/bin/env python3
"""Checks a --report folder independently of the tool: numpy over Pillow's decoding.

    report_check.py probe          exit 0 when numpy and Pillow import, 3 (with the reason) when not
    report_check.py figures DIR    recomputes every figure of DIR/report.csv from the files its rows
                                   name: the source (taken as the image the save was given, so the
                                   batch must convert no pixel format and apply no mask) and the
                                   written target, read back with Pillow
    report_check.py page DIR       parses DIR/index.html and decodes every image it shows

Prints one line per problem and exits 1 when there is any.

Pillow widens the 5- and 6-bit endpoints of DXT blocks by repeating their top bits and rounds the
colours between them its own way, so its texels can be a level off the tool's. By the triangle
inequality the root mean squared errors of the two decodings then differ by at most that level:
DXT rows are held to it, every other row to the rounding of the CSV. The RGB of a DXT1 texel made
transparent is the decoder's choice; such rows have their alpha checked only.
"""
import csv
import html.parser
import math
import os
import sys

BLOCK_FORMATS = {"DXT1", "DXT3", "DXT5"}
# The CSV's three decimals, and the level the decoders may differ by for block formats.
EXACT_TOLERANCE = 0.0015
DECODER_LEVEL = 1.0


def probe():
    missing = []
    for module in ("numpy", "PIL"):
        try:
            __import__(module)
        except ImportError:
            missing.append(module)
    if missing:
        print("missing Python modules: " + ", ".join(missing) + " (Debian: python3-numpy, python3-pil)")
        return 3
    return 0


def rgba(path):
    import numpy
    from PIL import Image

    with Image.open(path) as image:
        image.load()
        return numpy.asarray(image.convert("RGBA")).astype(numpy.int64)


def stretched(image, width, height):
    """The image at another size as the tool stretches a size that is not made of whole blocks:
    nearest pixels in 16.16 fixed point."""
    import numpy

    source_height, source_width = image.shape[:2]
    columns = (numpy.arange(width) * ((source_width << 16) // width)) >> 16
    rows = (numpy.arange(height) * ((source_height << 16) // height)) >> 16
    return image[rows][:, columns]


def rmse_of_psnr(psnr):
    return 0.0 if math.isinf(psnr) else 255.0 * 10 ** (-psnr / 20.0)


def block_errors(squared):
    """Mean squared error over the four channels of every block of the 4x4 grid."""
    import numpy

    height, width = squared.shape[:2]
    rows, columns = (height + 3) // 4, (width + 3) // 4
    padded = numpy.zeros((rows * 4, columns * 4, 4), numpy.int64)
    padded[:height, :width] = squared
    counts = numpy.zeros((rows * 4, columns * 4), numpy.int64)
    counts[:height, :width] = 4
    sums = padded.reshape(rows, 4, columns, 4, 4).sum(axis=(1, 3, 4))
    areas = counts.reshape(rows, 4, columns, 4).sum(axis=(1, 3))
    return sums / areas


def check_figures(folder):
    import numpy

    problems = []
    checked = 0
    with open(os.path.join(folder, "report.csv"), newline="") as table:
        rows = list(csv.DictReader(table))
    for row in rows:
        if row["result"] != "converted" or row["psnr_rgb"] == "":
            continue
        name = "entry %s (%s)" % (row["entry"], row["target"])
        expected = rgba(row["source"])
        actual = rgba(row["target"])
        height, width = actual.shape[:2]
        if (int(row["target_width"]), int(row["target_height"])) != (width, height):
            problems.append("%s: size %sx%s in the CSV, %dx%d in the file" %
                            (name, row["target_width"], row["target_height"], width, height))
            continue
        if expected.shape != actual.shape:
            expected = stretched(expected, width, height)
        squared = (expected - actual) ** 2
        block_format = row["target_format"] in BLOCK_FORMATS
        tolerance = DECODER_LEVEL if block_format else EXACT_TOLERANCE
        colour_undefined = row["target_format"] == "DXT1" and bool((expected[..., 3] < 128).any())
        figures = [("alpha", squared[..., 3].mean(), float(row["psnr_alpha"]))]
        if not colour_undefined:
            figures.append(("RGB", squared[..., :3].mean(), float(row["psnr_rgb"])))
            blocks = numpy.sqrt(block_errors(squared))
            worst = float(row["worst_block_rmse"])
            x, y = int(row["worst_block_x"]), int(row["worst_block_y"])
            if x % 4 or y % 4 or y // 4 >= blocks.shape[0] or x // 4 >= blocks.shape[1]:
                problems.append("%s: the worst block at %d,%d is not a block of the grid" % (name, x, y))
            elif block_format:
                # Ours at its worst block is within a level of Pillow's there, and Pillow's worst
                # block is at most a level worse than ours.
                if abs(blocks[y // 4, x // 4] - worst) > tolerance or blocks.max() > worst + tolerance:
                    problems.append("%s: worst block %.3f at %d,%d; Pillow's decoding gives %.3f there and "
                                    "%.3f at its worst" % (name, worst, x, y, blocks[y // 4, x // 4], blocks.max()))
            else:
                worst_y, worst_x = numpy.unravel_index(numpy.argmax(blocks), blocks.shape)
                if (worst_x * 4, worst_y * 4) != (x, y) or abs(blocks.max() - worst) > tolerance:
                    problems.append("%s: worst block %.3f at %d,%d; numpy finds %.3f at %d,%d" %
                                    (name, worst, x, y, blocks.max(), worst_x * 4, worst_y * 4))
        for channel, mse, psnr in figures:
            ours = rmse_of_psnr(psnr)
            theirs = math.sqrt(mse)
            if block_format:
                bad = abs(ours - theirs) > tolerance
            else:
                computed = math.inf if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)
                bad = (math.isinf(computed) != math.isinf(psnr)) or (
                    not math.isinf(psnr) and abs(computed - psnr) > tolerance)
            if bad:
                problems.append("%s: PSNR %s %s in the CSV (RMS error %.3f); numpy over Pillow gives RMS %.3f" %
                                (name, channel, row["psnr_" + ("rgb" if channel == "RGB" else "alpha")], ours, theirs))
        if os.path.getsize(row["target"]) != int(row["bytes_written"]):
            problems.append("%s: %s bytes written in the CSV, the file has %d" %
                            (name, row["bytes_written"], os.path.getsize(row["target"])))
        checked += 1
    if checked == 0:
        problems.append("no converted row with figures in " + folder)
    return problems


class PageParser(html.parser.HTMLParser):
    """Collects the images and links of a page and checks that its elements nest."""

    VOID = {"meta", "img", "br", "hr", "link", "input"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.images = []
        self.links = []
        self.ids = set()
        self.problems = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if tag == "img":
            self.images.append(attributes)
        if tag == "a" and "href" in attributes:
            self.links.append(attributes["href"])
        if tag not in self.VOID:
            self.open.append((tag, self.getpos()))

    def handle_endtag(self, tag):
        if not self.open or self.open[-1][0] != tag:
            self.problems.append("line %d: </%s> closes %s" %
                                 (self.getpos()[0], tag, self.open[-1][0] if self.open else "nothing"))
            return
        self.open.pop()


def check_page(folder):
    from PIL import Image

    parser = PageParser()
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as page:
        parser.feed(page.read())
    parser.close()
    problems = list(parser.problems)
    problems += ["<%s> at line %d is never closed" % (tag, line) for tag, (line, _) in parser.open]
    if not parser.images:
        problems.append("the page shows no image")
    for attributes in parser.images:
        source = attributes.get("src", "")
        path = os.path.join(folder, source)
        if "/" in source or ":" in source or not os.path.isfile(path):
            problems.append("image %r is not a file of the report's folder" % source)
            continue
        try:
            with Image.open(path) as image:
                image.load()
                size = image.size
        except Exception as error:  # any decoding failure is the finding
            problems.append("image %s does not decode: %s" % (source, error))
            continue
        if "width" in attributes and (int(attributes["width"]), int(attributes["height"])) != size:
            problems.append("image %s is %dx%d, the page says %sx%s" %
                            (source, size[0], size[1], attributes["width"], attributes["height"]))
    for link in parser.links:
        if link.startswith("#"):
            if link[1:] not in parser.ids:
                problems.append("link %s leads nowhere" % link)
        elif not os.path.isfile(os.path.join(folder, link)):
            problems.append("link %s names no file of the report" % link)
    return problems


def main(arguments):
    if arguments[:1] == ["probe"]:
        return probe()
    if len(arguments) != 2 or arguments[0] not in ("figures", "page"):
        print(__doc__)
        return 2
    problems = (check_figures if arguments[0] == "figures" else check_page)(arguments[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
