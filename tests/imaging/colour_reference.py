#!/usr/bin/python3
"""Independent reference of the histogram statistics, the convolution and the
colour transforms, written from their formulas with numpy.

usage:
  colour_reference.py stats in.ppm
      one line per colour plane 0..16:
      plane N minimum maximum mode median mean stddev skewness kurtosis
  colour_reference.py convolve in.ppm prefix KERNEL...
      KERNEL = radius:divisor:bias:k,k,... ((2 radius + 1)^2 coefficients, rows
      from the top); writes prefix<i>.ppm for the i-th KERNEL
  colour_reference.py effects in.ppm prefix EFFECT...
      EFFECT is one of
        contrast
        levels:level:green-level-or-none:low-percent:high-percent:strength
        op:operation:amount
        matrix:kind
        opmatrix:operation:amount:kind
        sepia:red:green:blue
        balance:red:green:blue
      writes prefix<i>.ppm for the i-th KERNEL; for each levels KERNEL prints
      "i low0 low1 low2 low3 gain0 gain1 gain2 gain3"

Single-precision values (the hue, lightness and saturation of the HLS model)
are rounded to float32 each time they are stored; everything between is
computed in double. "div" truncates toward zero; rounding is halves to even,
MulDiv halves away from zero.
"""
import sys

import numpy as np

from ppm_files import read_ppm, write_ppm

f32 = np.float32
f64 = np.float64


def tdiv(a, b):
    """Integer division truncating toward zero."""
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def muldiv(a, b, c):
    """a * b / c rounded to the nearest integer, halves away from zero."""
    p = np.asarray(a, dtype=np.int64) * b
    c = np.asarray(c, dtype=np.int64)
    q = (2 * np.abs(p) + np.abs(c)) // (2 * np.abs(c))
    return np.where((p < 0) != (c < 0), -q, q)


def channels(img):
    return [img[..., i].astype(np.int64) for i in range(3)]


def planes(img):
    r, g, b = channels(img)
    mx = np.maximum(np.maximum(r, g), b)
    mn = np.minimum(np.minimum(r, g), b)
    out = {}
    out[0] = (r + g + b) // 3
    out[1], out[2], out[3] = r, g, b
    # HSV
    d = mx - mn
    dd = np.where(d == 0, 1, d)
    s = np.where(mx == 0, 0, muldiv(d, 255, np.where(mx == 0, 1, mx)))
    hue = np.where(r == mx, muldiv(g - b, 60, dd),
                   np.where(g == mx, muldiv(b - r, 60, dd) + 120, muldiv(r - g, 60, dd) + 240))
    hue = np.where(s == 0, 0, hue)
    hue = np.where(hue < 0, hue + 360, hue)
    out[4] = muldiv(hue, 255, 359)
    out[5] = s
    out[6] = mx
    # HLS in single precision
    R, G, B = [(c / 255.0).astype(f32) for c in (r, g, b)]
    MX = np.maximum(np.maximum(R, G), B)
    MN = np.minimum(np.minimum(R, G), B)
    L = ((MX.astype(f64) + MN.astype(f64)) / 2).astype(f32)
    D = (MX.astype(f64) - MN.astype(f64)).astype(f32)
    grey = MX == MN
    Dd = np.where(grey, f32(1), D).astype(f64)
    with np.errstate(divide="ignore", invalid="ignore"):
        S = np.where(L <= f32(0.5), Dd / (MX.astype(f64) + MN.astype(f64)),
                     Dd / (2.0 - MX.astype(f64) - MN.astype(f64))).astype(f32)
    S = np.where(grey, f32(0), S)
    H = np.where(R == MX, 60.0 * (G.astype(f64) - B.astype(f64)) / Dd,
                 np.where(G == MX, 120.0 + 60.0 * (B.astype(f64) - R.astype(f64)) / Dd,
                          240.0 + 60.0 * (R.astype(f64) - G.astype(f64)) / Dd)).astype(f32)
    H = np.where(H < 0, (H.astype(f64) + 360.0).astype(f32), H)
    hls_h = np.where(grey, 0, np.rint(H.astype(f64))).astype(np.int64)
    hls_s = np.rint(S.astype(f64) * 255).astype(np.int64)
    out[7] = muldiv(hls_h, 255, 360)
    out[8] = (mx + mn) // 2
    out[9] = hls_s
    # CMYK
    c, m, y = 255 - r, 255 - g, 255 - b
    k = np.minimum(np.minimum(c, m), y)
    out[10], out[11], out[12], out[13] = c - k, m - k, y - k, k
    out[14] = out[0]
    out[15] = (77 * r + 150 * g + 29 * b) // 256
    out[16] = np.zeros_like(r)
    return out


def histogram(values):
    v = np.where((values < 0) | (values > 255), 0, values).ravel()
    return np.bincount(v, minlength=256).astype(np.int64)


def statistics(hist):
    nz = np.nonzero(hist)[0]
    lo = int(nz[0]) if len(nz) else 255
    hi = int(nz[-1]) if len(nz) else 0
    counts = hist[lo:hi + 1]
    idx = np.arange(lo, hi + 1, dtype=np.int64)
    n = int(counts.sum())
    mode = lo + int(np.argmax(counts)) if len(counts) else lo
    mean = float((idx * counts).sum()) / n if n else 0.0
    std = skew = kurt = 0.0
    if n > 1:
        std = ((float((idx * idx * counts).sum()) - mean * mean * n) / (n - 1)) ** 0.5
        t = std * std * (n - 1) / n
        if t != 0:
            dev = idx.astype(f64) - mean
            skew = float((dev ** 3 * counts).sum()) / n / t ** 1.5
            kurt = float((dev ** 4 * counts).sum()) / n / t ** 2
    k, running = lo, 0
    while running < n // 2 and k < 255:
        running += int(hist[k])
        k += 1
    return n, lo, hi, mode, k, mean, std, skew, kurt


def convolve(img, radius, divisor, bias, kernel):
    h, w = img.shape[:2]
    size = 2 * radius + 1
    if w < size or h < size:
        return img.copy()
    divisor = divisor or 1
    k = np.array(kernel, dtype=np.int64).reshape(size, size)
    acc = np.zeros((h - 2 * radius, w - 2 * radius, 3), dtype=np.int64)
    for dy in range(size):
        for dx in range(size):
            acc += k[dy, dx] * img[dy:h - 2 * radius + dy, dx:w - 2 * radius + dx].astype(np.int64)
    v = acc / divisor + bias
    out = img.copy()
    out[radius:h - radius, radius:w - radius] = np.where(v < 0, 0, np.where(v > 255, 255, np.trunc(v)))
    return out


def auto_contrast(img):
    out = np.empty_like(img)
    for c in range(3):
        v = img[..., c].astype(np.int64)
        lo, hi = int(v.min()), int(v.max())
        if lo == hi:
            res = np.full_like(v, 255)
        else:
            res = (v - lo) * 255 // (hi - lo)
        out[..., c] = np.where(v == 0, 0, res)
    return out


def adjust_by_percent(percent, value):
    if percent > 0:
        value = value + value / 100 * percent
    elif percent < 0:
        value = value - value / 100 * (-percent)
    return np.clip(value, 0.0, 255.0)


def percentile(hist, n, percent):
    running = 0
    for i in range(255):
        running += int(hist[i])
        if running / n >= percent / 100:
            return i
    return 254


def auto_levels(img, level, green_level, low_percent, high_percent, strength):
    r, g, b = channels(img)
    plane_values = [(r + g + b) // 3, r, g, b]
    low, gain = [], []
    for p in range(4):
        hist = histogram(plane_values[p])
        n = int(hist.sum())
        lo = percentile(hist, n, low_percent)
        hi = percentile(hist, n, high_percent)
        rng = hi - lo
        low.append(lo)
        gain.append(1.0 if rng == 0 else (rng + round((255 - rng) * strength)) / rng)
    out = np.empty_like(img)
    for c in range(3):
        lvl = green_level if (c == 1 and green_level is not None) else level
        overall = float(adjust_by_percent(lvl, gain[0]))
        v = img[..., c].astype(f64)
        res = np.rint((overall + gain[c + 1]) / 2 * (v - (low[0] + low[c + 1]) / 2))
        out[..., c] = np.clip(res, 0, 255)
    return out, low, gain


def pixel_operation(img, op, amount):
    r, g, b = channels(img)
    chans = [r, g, b]
    if op in (1, 2):
        light = (np.maximum(np.maximum(r, g), b) + np.minimum(np.minimum(r, g), b)) // 2
        res = []
        for v in chans:
            change = tdiv(abs(amount) * 16 * (v - light), 128)
            res.append(v + change if op == 1 else v - change)
        chans = res
    elif op == 3:
        chans = [v + tdiv((v - 128) * 20, 256) for v in chans]
    elif op == 4:
        chans = [v - tdiv((v - 128) * 20, 256) for v in chans]
    elif op == 5:
        chans = [(3 * v + 250) // 4 for v in chans]
    elif op == 6:
        chans = [(15 * v) // 16 for v in chans]
    elif op == 7:
        chans = [r, (7 * g + r) // 8, b]
    elif op == 8:
        chans = [r, g, (7 * b + r) // 8]
    elif op == 9:
        chans = [(7 * r + g) // 8, g, b]
    elif op == 10:
        chans = [r, g, (7 * b + g) // 8]
    elif op == 11:
        chans = [(7 * r + b) // 8, g, b]
    elif op == 12:
        chans = [r, (7 * g + b) // 8, b]
    return np.stack([np.clip(v, 0, 255) for v in chans], axis=-1).astype(np.uint8)


PRESETS = {
    1: ([[0, 0, 0], [0, 1, 1], [0, 1, 1]], 4),
    2: ([[1, 2, 1], [2, 20, 2], [1, 2, 1]], 32),
    3: ([[1, 2, 4, 2, 1], [2, 4, 6, 4, 2], [4, 6, 8, 6, 4], [2, 4, 6, 4, 2], [1, 2, 4, 2, 1]], 84),
    4: ([[-1, -2, -1], [-2, 28, -2], [-1, -2, -1]], 16),
    5: ([[0, -1, 0], [-1, 6, -1], [0, -1, 0]], 2),
    6: ([[-5, -5, -5], [-5, 42, -5], [-5, -5, -5]], 2),
    7: ([[-1, -1, -1], [-1, 9, -1], [-1, -1, -1]], 1),
    8: ([[0, -1, 0], [-1, 1, 1], [0, 1, 0]], 1),
    9: ([[0, 0, 0], [0, 1, 0], [0, 0, 0]], 1),
    10: ([[1, 1, 1], [1, -8, 1], [1, 1, 1]], 1),
    11: ([[4, 4, 4], [4, -33, 4], [4, 4, 4]], 1),
    12: ([[0, -1, -1], [0, 2, 0], [0, 0, 0]], 1),
}


def matrix_filter(img, kind):
    coef, divisor = PRESETS[kind]
    radius = len(coef) // 2
    h, w = img.shape[:2]
    src = img.astype(np.int64)
    padded = np.pad(src, ((radius, radius), (radius, radius), (0, 0)))
    ys = np.arange(h)[:, None]
    xs = np.arange(w)[None, :]
    acc = np.zeros_like(src)
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            k = coef[dy + radius][dx + radius]
            if k == 0:
                continue
            acc += k * padded[radius + dy:radius + dy + h, radius + dx:radius + dx + w]
            # A neighbour outside the picture is the pixel itself (the padding held 0).
            outside = (ys + dy < 0) | (ys + dy >= h) | (xs + dx < 0) | (xs + dx >= w)
            acc[outside] += k * src[outside]
    return np.clip(tdiv(acc, divisor), 0, 255).astype(np.uint8)


def sepia(img, levels):
    r, g, b = channels(img)
    weights = [round(1000 * 0.299), round(1000 * 0.587), round(1000 * 0.114)]
    gray = np.minimum(tdiv(weights[0] * r + weights[1] * g + weights[2] * b, 1000), 255)
    out = [np.clip(np.rint(gray * (lvl / 100)), 0, 255) for lvl in levels]
    return np.stack(out, axis=-1).astype(np.uint8)


def balance(img, levels):
    out = np.empty_like(img)
    for c in range(3):
        v = img[..., c].astype(f64)
        out[..., c] = np.trunc(adjust_by_percent(levels[c], v))
    return out


def effect(img, effect_text, index):
    parts = effect_text.split(":")
    name = parts[0]
    if name == "contrast":
        return auto_contrast(img)
    if name == "levels":
        green = None if parts[2] == "none" else int(parts[2])
        out, low, gain = auto_levels(img, int(parts[1]), green, float(parts[3]), float(parts[4]), float(parts[5]))
        print(index, *low, *("%.17g" % v for v in gain))
        return out
    if name == "op":
        return pixel_operation(img, int(parts[1]), int(parts[2]))
    if name == "matrix":
        return matrix_filter(img, int(parts[1]))
    if name == "opmatrix":
        return matrix_filter(pixel_operation(img, int(parts[1]), int(parts[2])), int(parts[3]))
    if name == "sepia":
        return sepia(img, [int(v) for v in parts[1:4]])
    if name == "balance":
        return balance(img, [int(v) for v in parts[1:4]])
    raise SystemExit("unknown effect " + effect_text)


def main():
    mode, src = sys.argv[1], sys.argv[2]
    img = read_ppm(src)
    if mode == "stats":
        values = planes(img)
        for p in range(17):
            n, lo, hi, mode_, median, mean, std, skew, kurt = statistics(histogram(values[p]))
            print(p, n, lo, hi, mode_, median, "%.17g %.17g %.17g %.17g" % (mean, std, skew, kurt))
    elif mode == "convolve":
        prefix = sys.argv[3]
        for i, kernel_text in enumerate(sys.argv[4:]):
            radius, divisor, bias, coef = kernel_text.split(":")
            kernel = [int(v) for v in coef.split(",")]
            write_ppm(f"{prefix}{i}.ppm", convolve(img, int(radius), int(divisor), int(bias), kernel))
    elif mode == "effects":
        prefix = sys.argv[3]
        for i, effect_text in enumerate(sys.argv[4:]):
            write_ppm(f"{prefix}{i}.ppm", effect(img, effect_text, i))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
