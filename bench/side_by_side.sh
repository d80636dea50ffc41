#!/usr/bin/env bash
# Times the main-road resize -- a 12-megapixel photograph to 1600 pixels on its
# longest side -- as whole commands on the same decoded picture (binary PPM in,
# PPM out): ours with Lanczos3 and B-Spline, ImageMagick's Lanczos and libvips'
# lanczos3, in one run, and prints the ratios. Then the resize alone through
# Google Benchmark.
#   bench/side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" "${1:-}" trovisk_resize trovisk_bench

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
echo "resize alone (decoded picture in memory; argument = threads, 0 = one per core):"
"$build/bench/trovisk_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null \
  | grep -E "_median|^Benchmark|^---"
