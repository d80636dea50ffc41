#!/usr/bin/env bash
# Times the main window's Next through ten copies of the 12-megapixel
# photograph in an offscreen window, from Next to the picture painted, in one
# run side by side with djpeg and vips copy decoding the photograph, and
# prints the ratios:
#   prefetched  the background reader has delivered the next picture (no decoding);
#   no-reader   no reader: every Next decodes its file;
#   early       Next pressed again at once, while the reader still decodes.
# Our steps are timed inside the program (start-up excluded); djpeg and vips
# as whole commands (their start-up of a few milliseconds included).
#   bench/reader_side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" "${1:-}" trovisk_reader_next
# The program's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache

/usr/bin/python3 - "$build" "$tmp" "$runs" "$picture" <<'PY'
import os, subprocess, sys
sys.path.insert(0, "bench")
import timed_groups
build, tmp, runs, src = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
groups = [("decode", [
    ("djpeg", ["djpeg", "-outfile", f"{tmp}/djpeg.ppm", src]),
    ("vips copy", ["vips", "copy", src, f"{tmp}/vips.ppm"]),
])]
times = timed_groups.time_groups(groups, runs)
out = subprocess.run([f"{build}/bench/trovisk_reader_next", src, f"{tmp}/shots", str(max(1, runs // 3))],
                     check=True, capture_output=True, text=True).stdout
ours = [line.split("\t") for line in out.strip().splitlines()]
labels = {"prefetched": "Next, prefetch delivered", "no-reader": "Next, no reader",
          "early": "Next before the prefetch ends"}
djpeg = min(times[("decode", "djpeg")])
djpeg_median = sorted(times[("decode", "djpeg")])[runs // 2]
print(f"{os.path.basename(src)}, ten copies, offscreen window, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
print(f"{'':38} {'best ms':>9} {'median ms':>10} {'best / djpeg':>13} {'median / djpeg':>15}")
for way, best, median, n in ours:
    print(f"{'trovisk ' + labels[way]:38} {float(best):9.1f} {float(median):10.1f} {float(best) / 1000 / djpeg:12.2f}x"
          f" {float(median) / 1000 / djpeg_median:14.2f}x   ({n} steps)")
for name in ("djpeg", "vips copy"):
    t = sorted(times[("decode", name)])
    print(f"{name + ' (whole command)':38} {t[0] * 1000:9.1f} {t[len(t) // 2] * 1000:10.1f} "
          f"{t[0] / djpeg:12.2f}x {t[len(t) // 2] / djpeg_median:14.2f}x")
PY
