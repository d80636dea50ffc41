#!/usr/bin/env bash
# Times the main-road resize -- a 12-megapixel photograph to 1600 pixels on its
# longest side -- as whole commands on the same decoded picture (binary PPM in,
# PPM out): ours with Lanczos3 and B-Spline, ImageMagick's Lanczos and libvips'
# lanczos3, in one run, and prints the ratios. Then the same resize through
# TEffectProcessor.Resize with the settings the main window makes ("Lanczos3"
# and "Smart"), undo off and on, beside the bare transform, vips resize,
# vipsthumbnail and ImageMagick, checking that the processor's pictures equal
# the bare transform's byte for byte, and the undo step file's write beside
# vips tiffsave with LZW. Last the resize alone through Google Benchmark.
#   bench/side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" "${1:-}" trovisk_resize trovisk_effect_resize trovisk_bench
# The program's settings, data and undo step files go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache TMPDIR=$tmp

/usr/bin/python3 - "$build" "$tmp" "$runs" <<'PY'
import subprocess, sys, time, statistics
build, tmp, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
src = f"{tmp}/in.ppm"
with open(src, "rb") as f:
    w, h = [int(v) for v in f.read(64).split()[1:3]]
scale = 1600 / max(w, h)
tools = [
    ("trovisk Lanczos3", [f"{build}/bench/trovisk_resize", src, f"{tmp}/ours.ppm", "1600", "lanczos3"]),
    ("trovisk B-Spline", [f"{build}/bench/trovisk_resize", src, f"{tmp}/ours_b.ppm", "1600", "bspline"]),
    ("trovisk Smart", [f"{build}/bench/trovisk_resize", src, f"{tmp}/ours_s.ppm", "1600", "smart"]),
    ("ImageMagick Lanczos", ["convert", src, "-filter", "Lanczos", "-resize", "1600x1600", f"{tmp}/im.ppm"]),
    ("libvips lanczos3", ["vips", "resize", src, f"{tmp}/vips.ppm", f"{scale:.6f}", "--kernel", "lanczos3"]),
]
times = {}
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    for name, cmd in tools:
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        times.setdefault(name, []).append(time.perf_counter() - t0)
print(f"{w}x{h} -> 1600 px longest side, whole command (PPM in and out), {runs} runs")
print(f"{'tool':22} {'best ms':>9} {'median ms':>10}")
for name, _ in tools:
    print(f"{name:22} {min(times[name]) * 1000:9.1f} {statistics.median(times[name]) * 1000:10.1f}")
ours = min(times["trovisk Lanczos3"])
for other in ("ImageMagick Lanczos", "libvips lanczos3"):
    print(f"{other} / trovisk Lanczos3 (best): {min(times[other]) / ours:.2f}x")
PY
echo
echo "the main road's resize through the effect processor (TEffectProcessor.Resize):"
/usr/bin/python3 - "$build" "$tmp" "$runs" <<'PY'
import filecmp, os, re, statistics, subprocess, sys, time
build, tmp, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
src = f"{tmp}/in.ppm"
with open(src, "rb") as f:
    w, h = [int(v) for v in f.read(64).split()[1:3]]
bare, eff = f"{build}/bench/trovisk_resize", f"{build}/bench/trovisk_effect_resize"
tools = [
    ("bare Lanczos3", [bare, src, f"{tmp}/bare_l.ppm", "1600", "lanczos3"]),
    ("Resize Lanczos3, undo off", [eff, "resize", src, f"{tmp}/eff_l0.ppm", "1600", "lanczos3", "noundo"]),
    ("Resize Lanczos3, undo on", [eff, "resize", src, f"{tmp}/eff_l1.ppm", "1600", "lanczos3", "undo"]),
    ("bare Smart", [bare, src, f"{tmp}/bare_s.ppm", "1600", "smart"]),
    ("Resize Smart, undo off", [eff, "resize", src, f"{tmp}/eff_s0.ppm", "1600", "smart", "noundo"]),
    ("Resize Smart, undo on", [eff, "resize", src, f"{tmp}/eff_s1.ppm", "1600", "smart", "undo"]),
    ("vips resize lanczos3", ["vips", "resize", src, f"{tmp}/vips.ppm", f"{1600 / max(w, h):.6f}",
                              "--kernel", "lanczos3"]),
    ("vipsthumbnail -s 1600", ["vipsthumbnail", src, "-s", "1600", "-o", f"{tmp}/vthumb.ppm"]),
    ("convert Lanczos 1600x1600", ["convert", src, "-filter", "Lanczos", "-resize", "1600x1600", f"{tmp}/im.ppm"]),
    ("step file (TIFF LZW)", [eff, "step", src, f"{tmp}/step.tif"]),
    ("vips tiffsave lzw", ["vips", "tiffsave", src, f"{tmp}/vips.tif", "--compression", "lzw"]),
    ("start-up of the units", [eff, "startup"]),
]
whole, inner = {}, {}
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    for name, cmd in tools:
        t0 = time.perf_counter()
        out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        whole.setdefault(name, []).append(time.perf_counter() - t0)
        m = re.search(r"ms=([0-9.]+)", out)
        if m:
            inner.setdefault(name, []).append(float(m.group(1)))
same = True
for ours, ref in (("eff_l0", "bare_l"), ("eff_l1", "bare_l"), ("eff_s0", "bare_s"), ("eff_s1", "bare_s")):
    if not filecmp.cmp(f"{tmp}/{ours}.ppm", f"{tmp}/{ref}.ppm", shallow=False):
        print(f"MISMATCH: {ours}.ppm differs from the bare transform's {ref}.ppm")
        same = False
print(f"{w}x{h} -> 1600 px longest side, {runs} runs, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
print(f"{'tool':27} {'whole best ms':>14} {'median ms':>10} {'operation best ms':>18} {'median ms':>10}")
for name, _ in tools:
    op = f"{min(inner[name]):18.1f} {statistics.median(inner[name]):10.1f}" if name in inner else ""
    print(f"{name:27} {min(whole[name]) * 1000:14.1f} {statistics.median(whole[name]) * 1000:10.1f} {op}")
best = lambda name: min(inner[name])
median = lambda name: statistics.median(inner[name])
for method in ("Lanczos3", "Smart"):
    off, on, b = best(f"Resize {method}, undo off"), best(f"Resize {method}, undo on"), best(f"bare {method}")
    moff, mon, mb = (median(f"Resize {method}, undo off"), median(f"Resize {method}, undo on"),
                     median(f"bare {method}"))
    print(f"{method}: Resize undo off / bare transform (operation): {off / b:.3f}x best, {moff / mb:.3f}x median;"
          f" undo on adds {on - off:.1f} ms best, {mon - moff:.1f} ms median")
for other in ("vips resize lanczos3", "vipsthumbnail -s 1600", "convert Lanczos 1600x1600"):
    print(f"{other} / Resize Lanczos3 undo off (whole command): "
          f"{min(whole[other]) / min(whole['Resize Lanczos3, undo off']):.2f}x")
step_whole, vips_whole = min(whole["step file (TIFF LZW)"]), min(whole["vips tiffsave lzw"])
step_median = statistics.median(whole["step file (TIFF LZW)"]) / statistics.median(whole["vips tiffsave lzw"])
print(f"step file write (whole command) / vips tiffsave lzw: {step_whole / vips_whole:.2f}x best,"
      f" {step_median:.2f}x median;"
      f" step alone {best('step file (TIFF LZW)'):.1f} ms;"
      f" sizes {os.path.getsize(f'{tmp}/step.tif') / 1e6:.1f} MB and {os.path.getsize(f'{tmp}/vips.tif') / 1e6:.1f} MB")
print("pictures equal the bare transform's byte for byte" if same else "PICTURES DIFFER")
sys.exit(0 if same else 1)
PY
echo
echo "resize alone (decoded picture in memory; argument = threads, 0 = one per core):"
"$build/bench/trovisk_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null \
  | grep -E "_median|^Benchmark|^---"
