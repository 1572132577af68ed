#!/usr/bin/env python3
"""What a screenshot (xwd -id WINDOW) shows, in one line:
  xwd_band.py SHOT.xwd ROWS [MARGIN]
the number of distinct colours in it, a digest of its top band (the height
over ROWS: the first text row of a terminal with ROWS rows, with some of its
padding), a digest of the whole, and the colour of its side margins as
RRGGBB, or "mixed": MARGIN is their share of the width, of which the middle
half is looked at (clear of borders and scroll bars), over the middle rows."""

import hashlib
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    rows = int(sys.argv[2])
    header = struct.unpack(">25I", data[:100])
    header_size, height = header[0], header[5]
    bytes_per_line, colour_entries = header[12], header[19]
    pixels = data[header_size + 12 * colour_entries:]
    image = pixels[: bytes_per_line * height]
    band = image[: bytes_per_line * (height // rows)]
    colours = set()
    bytes_per_pixel = header[11] // 8
    # Some 20,000 pixels spread over it suffice.
    stride = bytes_per_pixel * max(1, len(image) // bytes_per_pixel // 20000 | 1)
    for at in range(0, len(image), stride):
        colours.add(image[at:at + bytes_per_pixel])
    width = header[4]
    share = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    margin = set()
    for y in range(height // 10, height * 9 // 10, 3):
        for left in range(int(width * share / 4), int(width * share * 3 / 4)):
            for x in (left, width - 1 - left):
                at = y * bytes_per_line + x * bytes_per_pixel
                margin.add(image[at:at + 3])
    side = "mixed" if margin else "none"
    if len(margin) == 1:
        blue, green, red = next(iter(margin))  # little-endian 24-bit TrueColor
        side = "%02x%02x%02x" % (red, green, blue)
    print(len(colours), hashlib.md5(band).hexdigest(), hashlib.md5(image).hexdigest(), side)


if __name__ == "__main__":
    main()
