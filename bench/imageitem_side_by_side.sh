#!/usr/bin/env bash
# Times an image item's loads of the 12-megapixel photograph as whole commands,
# in one run side by side with the reference tools, and prints the ratios:
#   the quick load at one quarter against djpeg -scale 1/4 -dct fast -nosmooth;
#   the full load against djpeg and vips copy;
#   the 160-pixel thumbnail against vipsthumbnail -s 160 and convert -thumbnail 160x160.
# The program's start-up (its libraries and the units' start) is timed alone,
# and each of our operations once more repeated 5 times in one process: the
# difference gives its time without the start-up, and the ratios against it.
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
import os, sys
sys.path.insert(0, "bench")
import timed_groups
build, tmp, runs, src = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
tool = f"{build}/bench/trovisk_imageitem"
groups = [
    ("start-up", [("trovisk", [tool, "startup"])]),
    ("quick 1/4", [
        ("trovisk LoadImage quick", [tool, "quick4", src, f"{tmp}/ours4.ppm"]),
        ("djpeg -scale 1/4 -dct fast -nosmooth", ["djpeg", "-scale", "1/4", "-dct", "fast", "-nosmooth",
                                                  "-outfile", f"{tmp}/djpeg4.ppm", src]),
    ]),
    ("full load", [
        ("trovisk LoadImage", [tool, "full", src, f"{tmp}/ours.ppm"]),
        ("djpeg", ["djpeg", "-outfile", f"{tmp}/djpeg.ppm", src]),
        ("vips copy", ["vips", "copy", src, f"{tmp}/vips.ppm"]),
    ]),
    ("thumbnail 160", [
        ("trovisk CreateThumbnail", [tool, "thumb160", src, f"{tmp}/ours.jpg"]),
        ("vipsthumbnail -s 160", ["vipsthumbnail", "-s", "160", "-o", f"{tmp}/vips.jpg", src]),
        ("convert -thumbnail 160x160", ["convert", src, "-thumbnail", "160x160", f"{tmp}/magick.jpg"]),
    ]),
]
times = timed_groups.time_groups(groups, runs)
print(f"{os.path.basename(src)}, whole commands, {runs} runs, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
timed_groups.print_table(groups, times, "load")
# Each operation 5 times in one process, against once: the start-up cancels out.
extra = 5
repeated = [(group, [(tools[0][0], tools[0][1] + ["1"]), (tools[0][0] + " x" + str(extra), tools[0][1] + [str(extra)])])
            for group, tools in groups[1:]]
rtimes = timed_groups.time_groups(repeated, runs)
print(f"\nbest against ours within one process (the start-up taken out):")
for (group, tools), (_, rtools) in zip(groups[1:], repeated):
    once, many = min(rtimes[(group, rtools[0][0])]), min(rtimes[(group, rtools[1][0])])
    ours = (many - once) / (extra - 1)
    print(f"  {group:14} {'trovisk, one operation':40} {ours * 1000:8.1f} ms")
    for name, _ in tools[1:]:
        print(f"  {group:14} {name:40} {min(times[(group, name)]) * 1000:8.1f} ms  {min(times[(group, name)]) / max(ours, 1e-6):6.2f}x")
PY
