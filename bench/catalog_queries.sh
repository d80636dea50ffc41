#!/usr/bin/env bash
# Times the catalog data module's look-ups and stores in one run side by side
# with python's sqlite3 running the same bound statements on a copy of the
# same catalog, and prints the ratios (python / ours: above 1 is faster):
#   by file   100,000 look-ups of an item by its file (the view v_CatalogItem)
#   by GUID   100,000 look-ups by GUID
#   store     10,000 one-row stores: the row read by GUID, then the UPDATE of
#             ztCatalogItem in a write transaction of its own
# Ours go through the module's run-time data sets, whose connection keeps a
# 16 MiB page cache and syncs commits at checkpoints (synchronous NORMAL);
# python runs twice: with SQLite's defaults (a 2 MiB cache, every commit
# synced) and with the same settings as ours. The sides run the phases in turn, RUNS
# times (default 3), and the best of each counts.
#   bench/catalog_queries.sh    ITEMS=n (default 20000), LOOKUPS=n, STORES=n, RUNS=n, BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
items=${ITEMS:-20000}
lookups=${LOOKUPS:-100000}
stores=${STORES:-10000}
runs=${RUNS:-3}
cmake --build "$build" --target trovisk_catalog_queries >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
tool=$build/bench/trovisk_catalog_queries
"$tool" make "$tmp/ours.zticat" "$items"
cp "$tmp/ours.zticat" "$tmp/python.zticat"

/usr/bin/python3 - "$tool" "$tmp" "$lookups" "$stores" "$runs" "$items" <<'PY'
import os, sqlite3, subprocess, sys, time
tool, tmp, lookups, stores, runs, items = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
by_file = ("SELECT * FROM v_CatalogItem WHERE FileName = ? AND MediumType = ? AND MediumName = ? "
           "AND MediumSerial = ?")
by_guid = "SELECT * FROM v_CatalogItem WHERE GUID = ?"
update = "UPDATE ztCatalogItem SET Rating = ?, ztLabel = ? WHERE GUID = ?"

def python_run(path, same):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA foreign_keys = ON")
    if same:
        db.execute("PRAGMA cache_size = -16384")
        db.execute("PRAGMA synchronous = NORMAL")
    rows = db.execute("SELECT GUID, FileName FROM ztCatalogItem ORDER BY FileName").fetchall()
    pick = lambda i: rows[(i * 7919) % len(rows)]
    out = {}
    t = time.perf_counter()
    found = 0
    for i in range(lookups):
        found += len(db.execute(by_file, (pick(i)[1], "0", "", 0)).fetchall())
    out["by file"] = time.perf_counter() - t
    t = time.perf_counter()
    for i in range(lookups):
        found += len(db.execute(by_guid, (pick(i)[0],)).fetchall())
    out["by GUID"] = time.perf_counter() - t
    t = time.perf_counter()
    for i in range(stores):
        guid = pick(i)[0]
        found += len(db.execute(by_guid, (guid,)).fetchall())
        db.execute("BEGIN IMMEDIATE")
        db.execute(update, (i % 6, "Red" if i % 2 else "Blue", guid))
        db.execute("COMMIT")
    out["store"] = time.perf_counter() - t
    assert found == 2 * lookups + stores, found
    db.close()
    return out

best = {}
for _ in range(runs):  # interleaved, so load from elsewhere hits both alike
    res = subprocess.run([tool, "run", f"{tmp}/ours.zticat", str(lookups), str(stores)],
                         check=True, capture_output=True, text=True).stdout
    for line in res.strip().splitlines():
        phase, seconds = line.split("\t")
        best.setdefault(("ours", phase), []).append(float(seconds))
    for side, same in (("python", False), ("python, same settings", True)):
        for phase, seconds in python_run(f"{tmp}/python.zticat", same).items():
            best.setdefault((side, phase), []).append(seconds)

print(f"catalog of {items} items, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}, best of {runs}")
print(f"{'phase':10} {'count':>8} {'ours ms':>9} {'python ms':>10} {'same settings':>14} {'ours us/op':>11} "
      f"{'python / ours':>14} {'same settings / ours':>21}")
for phase, count in (("by file", lookups), ("by GUID", lookups), ("store", stores)):
    ours, py, same = (min(best[(side, phase)]) for side in ("ours", "python", "python, same settings"))
    print(f"{phase:10} {count:8} {ours * 1000:9.1f} {py * 1000:10.1f} {same * 1000:14.1f} {ours / count * 1e6:11.1f} "
          f"{py / ours:13.2f}x {same / ours:20.2f}x")
PY
