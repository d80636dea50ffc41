#!/usr/bin/env bash
# Pictures' XMP side by side in one run: the packets of COUNT catalogued
# pictures (copies of the camera files with XMP of ../shared/testdata) loaded
# from the catalog's stored copies, from their files by our XMP reader
# (TXMP.Open), and by exiftool -X over the same files in one process.
# Prints the best of the runs and the ratios.
#   bench/catalog_xmp.sh [count]    RUNS=n (default 3), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
count=${1:-1000}
runs=${RUNS:-3}
cmake --build "$build" --target trovisk_catalog_xmp >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
tool=$build/bench/trovisk_catalog_xmp
data=../shared/testdata
[ -d "$data" ] || data=../../shared/testdata  # from a worktree one level further down
sources=("$data/exiftool/XMP.jpg" "$data/exif-samples/xmp/BlueSquare.jpg" "$data/exiftool/Photoshop.psd"
         "$data/exiftool/ExifTool.jpg")
mkdir -p "$tmp/pics"
list=$tmp/list
: > "$list"
for ((i = 0; i < count; i++)); do
  src=${sources[$((i % ${#sources[@]}))]}
  dst=$tmp/pics/pic_$i.${src##*.}
  cp "$src" "$dst"
  echo "$dst" >> "$list"
done
"$tool" make "$tmp/catalog.zticat" "$list"

results=$tmp/results
: > "$results"
for ((r = 0; r < runs; r++)); do
  "$tool" run "$tmp/catalog.zticat" "$list" >> "$results"
  t0=$(date +%s.%N)
  exiftool -X -q -@ "$list" > /dev/null
  echo "exiftool $(echo "$(date +%s.%N) - $t0" | bc -l)" >> "$results"
done
/usr/bin/python3 - "$results" "$count" "$runs" <<'PY'
import os, sys
best = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    best[name] = min(best.get(name, float("inf")), float(seconds))
print(f"{sys.argv[2]} pictures, best of {sys.argv[3]}, load {os.getloadavg()[0]:.1f}")
for name, label in (("catalog", "catalog copy"), ("files", "TXMP.Open"), ("exiftool", "exiftool -X")):
    print(f"{label:14} {best[name] * 1000:9.1f} ms")
print(f"TXMP.Open / catalog copy:   {best['files'] / best['catalog']:.2f}")
print(f"exiftool -X / catalog copy: {best['exiftool'] / best['catalog']:.2f}")
PY
