#!/usr/bin/env bash
# Times an image item's loads of the 12-megapixel photograph as whole commands,
# in one run side by side with the reference tools, and prints the ratios:
#   the quick load at one quarter against djpeg -scale 1/4 -dct fast -nosmooth;
#   the full load against djpeg and vips copy;
#   the 160-pixel thumbnail against vipsthumbnail -s 160 and convert -thumbnail 160x160.
# The program's start-up (Qt libraries and the units' start) is timed alone
# too, and the ratios are also given without it.
#   bench/imageitem_side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
picture=${1:-$testdata/exif-samples/large/phone_4032x3024.jpg}
runs=${RUNS:-7}
cmake --build "$build" --target trovisk_imageitem >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache

/usr/bin/python3 - "$build" "$tmp" "$runs" "$picture" <<'PY'
import os, subprocess, sys, time, statistics
build, tmp, runs, src = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
tool = f"{build}/bench/trovisk_imageitem"
groups = [
    ("quick load at one quarter", [
        ("trovisk LoadImage quick", [tool, "quick4", src, f"{tmp}/ours4.ppm"]),
        ("djpeg -scale 1/4 -dct fast -nosmooth", ["djpeg", "-scale", "1/4", "-dct", "fast", "-nosmooth",
                                                  "-outfile", f"{tmp}/djpeg4.ppm", src]),
    ]),
    ("full load", [
        ("trovisk LoadImage", [tool, "full", src, f"{tmp}/ours.ppm"]),
        ("djpeg", ["djpeg", "-outfile", f"{tmp}/djpeg.ppm", src]),
        ("vips copy", ["vips", "copy", src, f"{tmp}/vips.ppm"]),
    ]),
    ("thumbnail at 160 pixels", [
        ("trovisk CreateThumbnail", [tool, "thumb160", src, f"{tmp}/ours.jpg"]),
        ("vipsthumbnail -s 160", ["vipsthumbnail", "-s", "160", "-o", f"{tmp}/vips.jpg", src]),
        ("convert -thumbnail 160x160", ["convert", src, "-thumbnail", "160x160", f"{tmp}/magick.jpg"]),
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
              f"best without trovisk's start-up {min(t) / max(min(ours) - start, 1e-6):.2f}x")
PY
