#!/usr/bin/env bash
# A folder of pictures (copies of the camera files of the test data, COUNT
# of them, default 1,000) catalogued side by side in one run:
#   rows      ours: CatalogFile for each file (its file information and
#             photo date read, looked up as a version and as an item, its
#             row stored in a write transaction of its own)
#   +thumbs   ours: each file as a list shows it (its thumbnail made), then
#             catalogued with that thumbnail as a cache file
#   python    exiftool -json over the folder, then python's sqlite3 looking
#             up each file as a version and as an item and inserting the
#             same row in a transaction of its own, on a copy of the same
#             empty catalog with the module's settings (WAL, synchronous
#             NORMAL)
# Each side runs RUNS times (default 3) on a fresh catalog; the best counts.
# Prints the times and the ratios python / ours (above 1: ours is faster).
#   bench/catalog_folder.sh    COUNT=n, RUNS=n, BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
count=${COUNT:-1000}
runs=${RUNS:-3}
cmake --build "$build" --target trovisk_catalog_folder >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
tool=$build/bench/trovisk_catalog_folder
mkdir -p "$tmp/empty" "$tmp/pics"
"$tool" make "$tmp/empty/zelto.zticat"
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
sources=("$(realpath "$testdata")"/exiftool/*.jpg)
for ((i = 0; i < count; i++)); do
  src=${sources[i % ${#sources[@]}]}
  cp "$src" "$tmp/pics/$(printf '%05d' "$i")_$(basename "$src")"
done

/usr/bin/python3 - "$tool" "$tmp" "$runs" "$count" <<'PY'
import json, os, shutil, sqlite3, subprocess, sys, time, uuid
tool, tmp, runs, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
pics = os.path.join(tmp, "pics")

def fresh(name):
    folder = os.path.join(tmp, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "zelto.zticat")
    shutil.copy(os.path.join(tmp, "empty", "zelto.zticat"), path)
    return path

def ours(thumbs):
    catalog = fresh("ours")
    out = subprocess.run([tool, "run", catalog, pics, "1" if thumbs else "0"], check=True,
                         capture_output=True, text=True).stdout.split()
    assert out[0] == "catalogued" and int(out[2]) == count, out
    return float(out[1])

def delphi_date(seconds):
    return seconds / 86400.0 + 25569.0

def python():
    catalog = fresh("python")
    t = time.perf_counter()
    meta = json.loads(subprocess.run(["exiftool", "-json", "-n", "-FileName", "-Directory", "-FileSize",
                                      "-FileModifyDate", "-EXIF:DateTimeOriginal",
                                      pics], check=True, capture_output=True, text=True).stdout)
    db = sqlite3.connect(catalog, isolation_level=None)
    db.execute("PRAGMA foreign_keys = ON")
    db.execute("PRAGMA cache_size = -16384")
    db.execute("PRAGMA synchronous = NORMAL")
    user = db.execute("SELECT GUID FROM ztUser LIMIT 1").fetchone()
    user = user[0] if user else None
    for m in meta:
        name = os.path.join(m["Directory"], m["FileName"])
        db.execute("BEGIN IMMEDIATE")
        db.execute("SELECT * FROM ztImageVersion WHERE FileName = ? AND MediumType = '0' AND MediumName = '' "
                   "AND MediumSerial = 0", (name,)).fetchall()
        db.execute("SELECT * FROM v_CatalogItem WHERE FileName = ? AND MediumType = '0' AND MediumName = '' "
                   "AND MediumSerial = 0", (name,)).fetchall()
        stamp = delphi_date(os.stat(name).st_mtime)
        taken = m.get("DateTimeOriginal")
        date = 0.0
        if isinstance(taken, str) and len(taken) >= 19:
            date = delphi_date(time.mktime(time.strptime(taken[:19], "%Y:%m:%d %H:%M:%S")))
        db.execute("INSERT INTO ztCatalogItem (GUID, FileName, ImageName, MediumType, MediumName, MediumSerial, "
                   "FileSize, FileStamp, DateTimeStamp, Rating, UserGUID, AutoCataloged, ztFileNameLen) "
                   "VALUES (?, ?, ?, '0', '', 0, ?, ?, ?, 0, ?, 0, ?)",
                   (uuid.uuid4().hex.upper(), name, m["FileName"], m.get("FileSize", 0), stamp, date, user,
                    len(name)))
        db.execute("COMMIT")
    db.close()
    return time.perf_counter() - t

best = {}
for run in range(runs):
    for who, body in (("rows", lambda: ours(False)), ("+thumbs", lambda: ours(True)), ("python", python)):
        best[who] = min(best.get(who, float("inf")), body())
print(f"{count} pictures catalogued, best of {runs} runs, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
print(f"  {'side':8} {'seconds':>8} {'ms a picture':>13} {'python/ours':>12}")
for who in ("rows", "+thumbs", "python"):
    s = best[who]
    print(f"  {who:8} {s:8.2f} {s * 1000 / count:13.2f} {best['python'] / s:12.2f}")
PY
