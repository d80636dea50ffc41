#!/usr/bin/env bash
# Times the development of a large CFA DNG (24 megapixels, 12-bit RGGB,
# written with libtiff) by the RAW graphic on our LibRaw converter beside
# dcraw_emu with the flags our default settings map to (-q 3 -a -w
# -g 1/0.7 0 -b 1), whole commands writing a PPM, in one run; then taking
# the JPEG preview (1600 x 1200, put in by exiftool) out of a copy of the
# NEF camera sample, beside exiftool -b; and prints the ratios.
#   bench/raw_side_by_side.sh [WIDTHxHEIGHT]    RUNS=n (default 3), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${BUILD:-build}
size=${1:-6000x4000}
runs=${RUNS:-3}
cmake --build "$build" --target trovisk_raw trovisk_rawconv >/dev/null
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tool="$build/bench/trovisk_raw"
"$tool" make-dng "$tmp/big.dng" "${size%x*}" "${size#*x}"
convert -size 1600x1200 plasma:fractal -quality 90 "$tmp/preview.jpg"
cp "$testdata/exiftool/Nikon.nef" "$tmp/preview.nef"
chmod u+w "$tmp/preview.nef"
exiftool -q -m -overwrite_original "-JpgFromRaw<=$tmp/preview.jpg" "$tmp/preview.nef"

/usr/bin/python3 - "$tool" "$tmp" "$runs" "$size" <<'PY'
import sys
sys.path.insert(0, "bench")
import timed_groups
tool, tmp, runs, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
groups = [
    ("develop", [
        ("trovisk", [tool, "develop", f"{tmp}/big.dng", f"{tmp}/ours.ppm"]),
        ("dcraw_emu", ["dcraw_emu", "-q", "3", "-a", "-w", "-g", "1.4285714285714286", "0", "-b", "1",
                       "-Z", f"{tmp}/emu.ppm", f"{tmp}/big.dng"])]),
    ("preview", [
        ("trovisk", [tool, "preview", f"{tmp}/preview.nef", f"{tmp}/ours.jpg"]),
        ("exiftool -b", ["sh", "-c", f"exiftool -b -JpgFromRaw {tmp}/preview.nef > {tmp}/exiftool.jpg"])]),
]
times = timed_groups.time_groups(groups, runs)
same = open(f"{tmp}/ours.ppm", "rb").read() == open(f"{tmp}/emu.ppm", "rb").read()
same_preview = open(f"{tmp}/ours.jpg", "rb").read() == open(f"{tmp}/exiftool.jpg", "rb").read()
print(f"{size} CFA DNG, whole commands, {runs} runs; developed pictures equal: {same}; previews equal: {same_preview}")
timed_groups.print_table(groups, times, "operation")
PY
