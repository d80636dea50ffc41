#!/usr/bin/python3
"""Independent reference of the gaussian blur, written from its formula with
numpy.

usage:
  blur_reference.py weights RADIUS...
      one line per radius: N, then the 2N + 1 weights as float.hex texts
  blur_reference.py blur in.ppm prefix BLUR... [-- in.ppm prefix BLUR...]...
      BLUR = radius:horizontal:vertical (0 or 1 each); writes prefix<i>.ppm
      for the i-th BLUR of each picture

Weights are single-precision: Q - |i| stored as float32, summed in float32
from -N to N, each divided by the sum in float32. Sums of weight x value are
double, added from -N to N; pixels beyond an edge repeat the edge. The result
is rounded halves to even.
"""
import math
import sys

import numpy as np

from ppm_files import read_ppm, write_ppm

f32 = np.float32


def weights(radius):
    r = radius
    if not r > 0:
        r = 1.0
    if r > 99:
        r = 99.0
    q = r + 1.0
    n = math.trunc(q)
    if q == math.trunc(q):
        n -= 1
    w = [f32(q - abs(i)) for i in range(-n, n + 1)]
    total = f32(0)
    for v in w:
        total = f32(total + v)
    return n, [f32(v / total) for v in w]


def blur(img, radius, horizontal, vertical):
    if not horizontal and not vertical:
        return img.copy()
    n, w = weights(radius)
    height, width = img.shape[:2]
    x = img.astype(np.float64)
    if horizontal:
        acc = np.zeros_like(x)
        for t, i in enumerate(range(-n, n + 1)):
            acc = acc + np.float64(w[t]) * x[:, np.clip(np.arange(width) + i, 0, width - 1), :]
        x = acc
    if vertical:
        acc = np.zeros_like(x)
        for t, i in enumerate(range(-n, n + 1)):
            acc = acc + np.float64(w[t]) * x[np.clip(np.arange(height) + i, 0, height - 1), :, :]
        x = acc
    return np.clip(np.rint(x), 0, 255).astype(np.uint8)


def main():
    mode = sys.argv[1]
    if mode == "weights":
        for radius in sys.argv[2:]:
            n, w = weights(float(radius))
            print(n, " ".join(float(v).hex() for v in w))
    elif mode == "blur":
        groups = " ".join(sys.argv[2:]).split(" -- ")
        for group in groups:
            src, prefix, *settings = group.split()
            img = read_ppm(src)
            for i, setting in enumerate(settings):
                radius, horizontal, vertical = setting.split(":")
                write_ppm(f"{prefix}{i}.ppm", blur(img, float(radius), horizontal == "1", vertical == "1"))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
