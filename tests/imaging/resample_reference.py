#!/usr/bin/python3
"""Independent reference of the filtered resize, written from its formulas.

usage: resample_reference.py in.ppm out-prefix width height

writes out-prefix<N>.ppm for each of the six filters N.

Single-precision values (scales, centres, weights, sums) are rounded to
float32 each time they are stored; everything between is computed in double.
A sum step is float32(sum + byte * weight) with the product and the addition in
double. Filters: 0 triangle, 1 hermite, 2 bell, 3 b-spline, 4 lanczos3, 5 mitchell.
"""
import math
import sys

import numpy as np

from ppm_files import read_ppm, write_ppm

f32 = np.float32


def sinc(v):
    if v == 0:
        return f32(1)
    t = float(v) * math.pi
    return f32(math.sin(t) / t)


def triangle(v):
    x = abs(float(v))
    return f32(1 - x) if x < 1 else f32(0)


def hermite(v):
    x = abs(float(v))
    return f32((2 * x - 3) * x * x + 1) if x < 1 else f32(0)


def bell(v):
    x = abs(float(v))
    if x < 0.5:
        return f32(0.75 - x * x)
    if x < 1.5:
        return f32(0.5 * (x - 1.5) * (x - 1.5))
    return f32(0)


def bspline(v):
    x = abs(float(v))
    if x < 1:
        return f32(0.5 * x * x * x - x * x + 2.0 / 3.0)
    if x < 2:
        t = 2 - x
        return f32(t * t * t / 6)
    return f32(0)


def lanczos3(v):
    x = abs(float(v))
    if x >= 3:
        return f32(0)
    return f32(float(sinc(v)) * float(sinc(f32(float(v) / 3.0))))


def mitchell(v):
    x = abs(float(v))
    if x < 1:
        return f32((7 * x * x * x - 12 * x * x + 16.0 / 3.0) / 6)
    if x < 2:
        return f32((-7.0 / 3.0 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3.0) / 6)
    return f32(0)


FILTERS = [(triangle, 1.0), (hermite, 1.0), (bell, 1.5), (bspline, 2.0), (lanczos3, 3.0), (mitchell, 2.0)]


def contributors(src, dst, filt, support):
    scale = f32(dst / src) if src == 1 else f32((dst - 1) / (src - 1))
    out = []
    for i in range(dst):
        centre = f32(i / float(scale))
        lst = []
        if scale < 1:
            width = f32(support / float(scale))
            fscale = f32(1.0 / float(scale))
            lo, hi = math.floor(float(centre) - float(width)), math.ceil(float(centre) + float(width))
            for j in range(lo, hi + 1):
                arg = f32((float(centre) - j) / float(fscale))
                w = f32(float(filt(arg)) / float(fscale))
                lst.append((j, w))
        else:
            lo, hi = math.floor(float(centre) - support), math.ceil(float(centre) + support)
            for j in range(lo, hi + 1):
                lst.append((j, filt(f32(float(centre) - j))))
        kept = []
        for j, w in lst:
            if w == 0:
                continue
            n = -j if j < 0 else (2 * src - 1 - j if j >= src else j)
            if 0 <= n < src:
                kept.append((n, w))
        out.append(kept)
    return out


def to_bytes(s):
    r = np.rint(s.astype(np.float64))  # halves to even
    r[s > 255] = 255
    r[s < 0] = 0
    return r.astype(np.uint8)


def resample(src, number, dw, dh):
    filt, support = FILTERS[number]
    sh, sw = src.shape[0], src.shape[1]
    work = np.zeros((sh, dw, 3), dtype=np.float32)
    for i, lst in enumerate(contributors(sw, dw, filt, support)):
        acc = np.zeros((sh, 3), dtype=np.float32)
        for n, w in lst:
            acc = (acc.astype(np.float64) + src[:, n, :] * float(w)).astype(np.float32)
        work[:, i, :] = acc
    work = to_bytes(work).astype(np.float64)
    out = np.zeros((dh, dw, 3), dtype=np.float32)
    for i, lst in enumerate(contributors(sh, dh, filt, support)):
        acc = np.zeros((dw, 3), dtype=np.float32)
        for n, w in lst:
            acc = (acc.astype(np.float64) + work[n, :, :] * float(w)).astype(np.float32)
        out[i, :, :] = acc
    return to_bytes(out)


def main():
    src_path, prefix, dw, dh = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    src = read_ppm(src_path).astype(np.float64)
    for number in range(len(FILTERS)):
        out = resample(src, number, dw, dh)
        write_ppm('%s%d.ppm' % (prefix, number), out)


if __name__ == '__main__':
    main()
