#!/usr/bin/env bash
# Times the data module's XMP value index in one run side by side with
# python's sqlite3 on copies of the same catalog, and prints ratios
# (python / ours: above 1 is faster):
#   StoreXMPIndex of PACKETS (default 1,000) items, each with one of the XMP
#   packets of the test pictures (taken out of them by exiftool and read
#   once): "first" into an empty index, "again" the same packets once more,
#   "other" each item with the next item's packet, replacing the rows;
#   beside python's sqlite3 deleting the item's rows and inserting the same
#   rows (those our run wrote, with new GUIDs), one transaction a packet,
#   with the module's pragmas (foreign keys, a 16 MiB cache, commits synced
#   at checkpoints). Ours also reads the values out of the packets and asks
#   the catalog whether each item is a version.
# The sides run in turn, RUNS times (default 3); the best of each counts.
#   bench/catalog_index.sh    PACKETS=n, RUNS=n, BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
items=${PACKETS:-1000}
runs=${RUNS:-3}
for t in sqlite3 exiftool; do
  command -v $t >/dev/null || { echo "$t is missing (scripts/setup installs it)" >&2; exit 1; }
done
cmake --build "$build" --target trovisk_catalog_index >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
tool=$build/bench/trovisk_catalog_index
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down

# The packets of the test pictures, one file each.
mkdir -p "$tmp/packets"
n=0
while IFS= read -r -d '' picture; do
  out=$tmp/packets/$n.xmp
  if exiftool -q -q -xmp -b "$picture" >"$out" 2>/dev/null && [ -s "$out" ]; then n=$((n + 1)); else rm -f "$out"; fi
done < <(find "$testdata" -type f -print0 | sort -z)
[ "$n" -gt 0 ] || { echo "no packets found in $testdata" >&2; exit 1; }

"$tool" make "$tmp/items.zticat" "$items"
/usr/bin/python3 - "$tool" "$tmp" "$items" "$runs" "$n" <<'PY'
import glob, os, shutil, sqlite3, subprocess, sys, time, uuid
tool, tmp, items, runs, packets = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
files = sorted(glob.glob(f"{tmp}/packets/*.xmp"), key=lambda f: int(os.path.basename(f)[:-4]))

def fresh(side):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(f"{tmp}/{side}.zticat{suffix}"):
            os.remove(f"{tmp}/{side}.zticat{suffix}")
    shutil.copy(f"{tmp}/items.zticat", f"{tmp}/{side}.zticat")

def ours():
    fresh("ours")
    out = subprocess.run([tool, "index", f"{tmp}/ours.zticat", str(items)] + files, check=True,
                         capture_output=True, text=True).stdout
    result = {}
    for line in out.strip().splitlines():
        phase, seconds, rows = line.split("\t")
        result[phase] = (float(seconds), int(rows))
    return result

def written_rows():
    # Our rows at the end, item i's those of packet (i + 1) mod P: the rows of
    # packet k are those of item k - 1 (mod P).
    db = sqlite3.connect(f"{tmp}/ours.zticat")
    rows = {}
    for image, prop, value in db.execute("SELECT ImageGUID, XMP_Property, XMP_Value FROM ztImageXMP ORDER BY rowid"):
        rows.setdefault(int(image, 16), []).append((prop, value))
    db.close()
    return [rows.get((k - 1) % packets, []) for k in range(packets)]

def python(rows):
    fresh("python")
    db = sqlite3.connect(f"{tmp}/python.zticat", isolation_level=None)
    for pragma in ("foreign_keys = ON", "cache_size = -16384", "synchronous = NORMAL"):
        db.execute("PRAGMA " + pragma)
    guids = [f"{i:032X}" for i in range(items)]
    delete = "DELETE FROM ztImageXMP WHERE ImageGUID = ? AND (VersionGUID IS NULL OR VersionGUID = '')"
    insert = "INSERT INTO ztImageXMP (GUID, ImageGUID, VersionGUID, XMP_Property, XMP_Value) VALUES (?, ?, '', ?, ?)"
    result = {}
    for phase, shift in (("first", 0), ("again", 0), ("other", 1)):
        t = time.perf_counter()
        for i, guid in enumerate(guids):
            db.execute("BEGIN IMMEDIATE")
            db.execute(delete, (guid,))
            db.executemany(insert, [(uuid.uuid4().hex.upper(), guid, p, v) for p, v in rows[(i + shift) % packets]])
            db.execute("COMMIT")
        seconds = time.perf_counter() - t
        result[phase] = (seconds, db.execute("SELECT count(*) FROM ztImageXMP").fetchone()[0])
    db.close()
    return result

assert items >= packets, f"PACKETS must be at least the {packets} packets of the test pictures"
phases = ("first", "again", "other")
best = {}
for _ in range(runs):  # in turn, so load from elsewhere hits every side alike
    o = ours()
    p = python(written_rows())
    for phase in phases:
        assert o[phase][1] == p[phase][1], (phase, o[phase][1], p[phase][1])
        best.setdefault(("ours", phase), []).append(o[phase][0])
        best.setdefault(("python", phase), []).append(p[phase][0])
    count = o["first"][1]

print(f"{items} items, {packets} packets of the test pictures, {count} index rows, {os.cpu_count()} cores, "
      f"load {os.getloadavg()[0]:.1f}, best of {runs}")
print(f"{'StoreXMPIndex':14} {'ours ms/packet':>15} {'python ms/packet':>17} {'python / ours':>14}")
for phase in phases:
    o, p = min(best[("ours", phase)]) / items, min(best[("python", phase)]) / items
    print(f"{phase:14} {o * 1000:15.3f} {p * 1000:17.3f} {p / o:13.2f}x")
PY
