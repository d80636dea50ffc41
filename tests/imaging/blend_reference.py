#!/usr/bin/python3
"""Independent reference of the 28 blend modes, written from their formulas.

usage: blend_reference.py out.bin

writes, for every mode m (0..27), opacity o in (0, 100, 256), base A and top B
(0..255), one byte at offset ((m * 3 + o_index) * 256 + A) * 256 + B: the mode's
result mixed with A by the opacity. Integer division truncates toward zero.
"""
import math
import sys

import numpy as np


def div(x, y):
    """Integer division truncating toward zero, elementwise."""
    x = np.asarray(x, dtype=np.int64)
    y = np.asarray(y, dtype=np.int64)
    q = np.abs(x) // np.abs(y)
    return np.where((x < 0) != (y < 0), -q, q)


def safe(y):
    """Divisors where the formula does not use the quotient are replaced by 1."""
    return np.where(y == 0, 1, y)


A, B = np.meshgrid(np.arange(256, dtype=np.int64), np.arange(256, dtype=np.int64), indexing="ij")

# round(63 - 63 cos(i pi / 255)), halves to even (Python's round does that).
T = np.array([round(63 - 63 * math.cos(i * math.pi / 255)) for i in range(256)], dtype=np.int64)


def dodge(a, b):  # b = 255: 255; else a * 256 / (255 - b), at most 255
    return np.where(b == 255, 255, np.minimum(255, div(a * 256, safe(255 - b))))


def burn(a, b):  # b = 0: 0; else 255 - (255 - a) * 256 / b, at least 0
    return np.where(b == 0, 0, np.maximum(0, 255 - div((255 - a) * 256, safe(b))))


def soft_dodge(a, b):
    low = np.where(b == 255, 255, np.minimum(255, div(a * 128, safe(255 - b))))
    high = np.maximum(0, 255 - div((255 - b) * 128, safe(a)))
    return np.where(a + b < 256, low, high)


def soft_burn(a, b):
    low = np.where(a == 255, 255, np.minimum(255, div(b * 128, safe(255 - a))))
    high = np.maximum(0, 255 - div((255 - a) * 128, safe(b)))
    return np.where(a + b < 256, low, high)


def reflect(a, b):
    return np.where(b == 255, 255, np.minimum(255, div(a * a, safe(255 - b))))


def freeze(a, b):
    return np.where(b == 0, 0, np.maximum(0, 255 - div((255 - a) * (255 - a), safe(b))))


M = div(A * B, 256)
S = 255 - div((255 - A) * (255 - B), 256)
modes = [
    B,
    div(A + B, 2),
    M,
    S,
    np.minimum(A, B),
    np.maximum(A, B),
    np.abs(A - B),
    255 - np.abs(255 - A - B),
    (A + B - div(A * B, 127)) & 0xFF,
    np.where(A < 128, div(A * B, 128), 255 - div((255 - A) * (255 - B), 128)),
    np.where(B < 128, div(A * B, 128), 255 - div((255 - B) * (255 - A), 127)),
    np.where(B >= 128, A, A - div((16384 - (128 - A) ** 2) * (128 - B), 32768)),
    M + div((S - M) * A, 256),
    dodge(A, B),
    burn(A, B),
    dodge(B, A),
    burn(B, A),
    soft_dodge(A, B),
    soft_burn(A, B),
    reflect(A, B),
    reflect(B, A),
    freeze(A, B),
    freeze(B, A),
    np.minimum(255, A + B),
    np.maximum(0, A + B - 256),
    T[A] + T[B],
    np.clip(A + 2 * B - 256, 0, 255),
    A ^ B,
]
assert len(modes) == 28
out = []
for f in modes:
    assert f.min() >= 0 and f.max() <= 255
    for opacity in (0, 100, 256):
        mixed = f if opacity == 256 else A + div((f - A) * opacity, 256)
        out.append(mixed.astype(np.uint8))
with open(sys.argv[1], "wb") as fh:
    fh.write(np.stack(out).tobytes())
