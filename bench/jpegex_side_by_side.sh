#!/usr/bin/env bash
# Times TJPEGImage on the 12-megapixel photograph as whole commands, in one run
# side by side with the reference tools, and prints the ratios:
#   the eighth-scale decode at best speed (PPM out) against
#     djpeg -scale 1/8 -dct fast -nosmooth and vips jpegload --shrink 8;
#   the lossless turn by 90 degrees, written as jpegtran writes, against
#     jpegtran -copy all -rotate 90 and vips rot d90 (which decodes and encodes again);
#     and once more saved as the program saves a user's file (a temporary file
#     flushed to disk, then renamed over the target).
# The program's start-up (it loads the Qt libraries, which djpeg and jpegtran
# do not) is timed alone too, and the ratios are also given without it. Then
# both operations in memory through Google Benchmark.
#   bench/jpegex_side_by_side.sh [picture.jpg]    RUNS=n (default 9), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
picture=${1:-$testdata/exif-samples/large/phone_4032x3024.jpg}
runs=${RUNS:-9}
cmake --build "$build" --target trovisk_jpegex trovisk_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$build" "$tmp" "$runs" "$picture" <<'PY'
import os, subprocess, sys, time, statistics
build, tmp, runs, src = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
tool = f"{build}/bench/trovisk_jpegex"
groups = [
    ("eighth-scale decode, best speed", [
        ("trovisk TJPEGImage", [tool, "decode8", src, f"{tmp}/ours.ppm"]),
        ("djpeg -scale 1/8 -dct fast -nosmooth", ["djpeg", "-scale", "1/8", "-dct", "fast", "-nosmooth",
                                                  "-outfile", f"{tmp}/djpeg.ppm", src]),
        ("vips jpegload --shrink 8", ["vips", "jpegload", src, f"{tmp}/vips.ppm", "--shrink", "8"]),
    ]),
    ("lossless turn by 90 degrees", [
        ("trovisk TJPEGImage", [tool, "rotate90", src, f"{tmp}/ours.jpg"]),
        ("jpegtran -copy all -rotate 90", ["jpegtran", "-copy", "all", "-rotate", "90", "-outfile",
                                           f"{tmp}/jpegtran.jpg", src]),
        ("vips rot d90", ["vips", "rot", src, f"{tmp}/vips.jpg", "d90"]),
        ("trovisk TJPEGImage, safe save", [tool, "rotate90safe", src, f"{tmp}/safe.jpg"]),
    ]),
]
times = {}
startup = []
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    t0 = time.perf_counter()
    subprocess.run([tool, "startup"], check=True)
    startup.append(time.perf_counter() - t0)
    for group, tools in groups:
        for name, cmd in tools:
            t0 = time.perf_counter()
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.setdefault((group, name), []).append(time.perf_counter() - t0)
print(f"{os.path.basename(src)}, whole commands, {runs} runs, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
start = min(startup)
print(f"trovisk start-up alone: best {start * 1000:.1f} ms, median {statistics.median(startup) * 1000:.1f} ms")
for group, tools in groups:
    print(f"\n{group}")
    print(f"  {'tool':40} {'best ms':>9} {'median ms':>10}")
    for name, _ in tools:
        t = times[(group, name)]
        print(f"  {name:40} {min(t) * 1000:9.1f} {statistics.median(t) * 1000:10.1f}")
    ours = times[(group, tools[0][0])]
    for name, _ in tools[1:]:
        t = times[(group, name)]
        print(f"  {name} / trovisk: best {min(t) / min(ours):.2f}x, median "
              f"{statistics.median(t) / statistics.median(ours):.2f}x, "
              f"best without trovisk's start-up {min(t) / (min(ours) - start):.2f}x")
PY
echo
echo "in memory (the picture's bytes already loaded):"
"$build/bench/trovisk_bench" --benchmark_filter='EighthFast|Rotate90' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_median|^Benchmark|^---"
