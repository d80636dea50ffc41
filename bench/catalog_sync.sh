#!/usr/bin/env bash
# Catalogued pictures and their XMP sidecars kept in step, side by side in
# one run: COUNT (default 200) copies of a camera's RAW file catalogued with
# two keywords ("Smith, John" one of them), a rating and a label, each
# written once to its sidecar.
#   to        ours: each picture's keywords, rating and label written to its
#             sidecar (SyncCatalogItemToXMP, keywords merged)
#   from      ours: each sidecar read back into the catalog
#             (SyncCatalogItemFromXMP: rating, label, dates, keywords)
#   exiftool  the same keywords, rating and label written into copies of
#             those sidecars by one exiftool process (-@ argfile), then read
#             from them with -json by another
# Each side runs RUNS times (default 3); the best counts. Prints the times,
# the machine's load and the ratios exiftool / ours (above 1: ours is faster).
#   bench/catalog_sync.sh [count]    RUNS=n, BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
count=${1:-200}
runs=${RUNS:-3}
cmake --build "$build" --target trovisk_catalog_sync >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
tool=$build/bench/trovisk_catalog_sync
data=../shared/testdata
[ -d "$data" ] || data=../../shared/testdata  # from a worktree one level further down
mkdir -p "$tmp/pics" "$tmp/copies"
list=$tmp/list
copies=$tmp/copies.list
: > "$list"
: > "$copies"
for ((i = 0; i < count; i++)); do
  cp "$data/exiftool/Nikon.nef" "$tmp/pics/pic_$i.nef"
  echo "$tmp/pics/pic_$i.nef" >> "$list"
  echo "$tmp/copies/pic_$i.xmp" >> "$copies"
done
"$tool" make "$tmp/catalog.zticat" "$list"
for ((i = 0; i < count; i++)); do cp "$tmp/pics/pic_$i.xmp" "$tmp/copies/pic_$i.xmp"; done
args=$tmp/exiftool.args
printf '%s\n' -q -q -m -overwrite_original "-XMP-dc:Subject+=Harbour" "-XMP-dc:Subject+=Smith, John" \
  "-XMP-xmp:Rating=3" "-XMP-xmp:Label=Red" > "$args"
cat "$copies" >> "$args"

results=$tmp/results
: > "$results"
for ((r = 0; r < runs; r++)); do
  "$tool" run "$tmp/catalog.zticat" "$list" >> "$results"
  t0=$(date +%s.%N)
  exiftool -@ "$args"
  t1=$(date +%s.%N)
  exiftool -q -q -m -json -XMP-dc:Subject -XMP-xmp:Rating -XMP-xmp:Label -@ "$copies" > "$tmp/read.json"
  t2=$(date +%s.%N)
  echo "exiftool_write $(echo "$t1 - $t0" | bc -l)" >> "$results"
  echo "exiftool_read $(echo "$t2 - $t1" | bc -l)" >> "$results"
done
# Both sides wrote what they were to write.
/usr/bin/python3 - "$tmp/read.json" "$tmp/pics/pic_0.xmp" "$count" <<'PY'
import json, subprocess, sys
read = json.load(open(sys.argv[1]))
ours = json.loads(subprocess.run(["exiftool", "-json", "-XMP-dc:Subject", "-XMP-xmp:Rating", "-XMP-xmp:Label",
                                  sys.argv[2]], capture_output=True, text=True, check=True).stdout)
for name, rows in (("exiftool", read), ("ours", ours)):
    row = rows[0]
    if "Smith, John" not in row.get("Subject", []) or row.get("Rating") != 3 or row.get("Label") != "Red":
        sys.exit(f"{name} wrote {row}")
if len(read) != int(sys.argv[3]):
    sys.exit(f"exiftool read {len(read)} sidecars")
PY
/usr/bin/python3 - "$results" "$count" "$runs" <<'PY'
import os, sys
best = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    best[name] = min(best.get(name, float("inf")), float(seconds))
print(f"{sys.argv[2]} pictures with sidecars, best of {sys.argv[3]}, load {os.getloadavg()[0]:.1f}")
rows = (("to", "ours, to XMP"), ("from", "ours, from XMP"), ("exiftool_write", "exiftool write"),
        ("exiftool_read", "exiftool -json"))
for name, label in rows:
    print(f"{label:16} {best[name] * 1000:9.1f} ms")
ours = best["to"] + best["from"]
theirs = best["exiftool_write"] + best["exiftool_read"]
print(f"exiftool write / ours to:   {best['exiftool_write'] / best['to']:.2f}")
print(f"exiftool read / ours from:  {best['exiftool_read'] / best['from']:.2f}")
print(f"both ways, exiftool / ours: {theirs / ours:.2f}")
PY
