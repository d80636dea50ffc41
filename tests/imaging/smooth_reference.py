#!/usr/bin/python3
"""Independent reference of the feather mask's smoothing, written from its text.

usage: smooth_reference.py in.ppm out.ppm

For rows 1 .. height - 2 from the top and columns 1 .. width - 2 from the
left, each channel becomes the sum of its 3 x 3 neighbourhood divided by 9
(integer), in place: values already smoothed above and to the left are used.
"""
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
header = data.split(b"\n", 3)
w, h = (int(v) for v in header[1].split())
pixels = bytearray(header[3])
assert header[0] == b"P6" and header[2] == b"255" and len(pixels) == w * h * 3

for y in range(1, h - 1):
    for x in range(1, w - 1):
        for c in range(3):
            total = 0
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    total += pixels[((y + dy) * w + x + dx) * 3 + c]
            pixels[(y * w + x) * 3 + c] = total // 9

with open(sys.argv[2], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(pixels))
