#!/usr/bin/env bash
# Times the data module's category search and item store in one run side by
# side with public tools on copies of the same catalog, and prints ratios
# (theirs / ours: above 1 is faster):
#   FindProps over CATEGORIES (default 100,000) categories in a six-level
#   tree, beside the sqlite3 shell running the same statements with the same
#   bound values (the subtree as the same recursive query):
#     equal         one name anywhere
#     contains      like '%bour 1%' anywhere (every row read)
#     begins with   like 'sunset 7%' anywhere (the name index)
#     subtree       contains "e" below a node of the third level
#   The shell's time of a query is its run with the query repeated, less its
#   run without it (start-up, open and schema read); ours is FindProps
#   repeated in one process, each time into a new list of category objects.
#   StoreCatalogItem: ITEMS (default 10,000) stores of new items, then the
#   same again (their rows found by GUID and updated), beside python's
#   sqlite3 running the statements one store runs (its transaction and
#   savepoints, look-ups by GUID, as a version and by file, the insert or
#   update) with the same pragmas (foreign keys, a 16 MiB cache, commits
#   synced at checkpoints). Ours also asks the file system about each new
#   item's file.
# The sides run in turn, RUNS times (default 3); the best of each counts.
#   bench/catalog_props.sh    CATEGORIES=n, ITEMS=n, RUNS=n, BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
categories=${CATEGORIES:-100000}
items=${ITEMS:-10000}
runs=${RUNS:-3}
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/setup installs it)" >&2; exit 1; }
cmake --build "$build" --target trovisk_catalog_props >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
tool=$build/bench/trovisk_catalog_props
middle=$("$tool" make "$tmp/tree.zticat" "$categories")
for side in ours shell python; do cp "$tmp/tree.zticat" "$tmp/$side.zticat"; done

/usr/bin/python3 - "$tool" "$tmp" "$middle" "$items" "$runs" "$categories" <<'PY'
import os, sqlite3, subprocess, sys, time, uuid
tool, tmp, middle, items, runs, categories = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])

# (phase, operator, bound name, parent, in subtree, repeats, the statement FindProps runs)
like = "SELECT * FROM ztProp WHERE PropName LIKE :AName ESCAPE '\\'"
subtree = ("WITH RECURSIVE ztSubtree(GUID) AS (SELECT GUID FROM ztProp WHERE ParentGUID = :AParentGUID UNION "
           "SELECT ztProp.GUID FROM ztProp INNER JOIN ztSubtree ON ztProp.ParentGUID = ztSubtree.GUID) "
           "SELECT * FROM ztProp WHERE GUID IN ztSubtree AND PropName LIKE :AName ESCAPE '\\'")
queries = [
    ("equal", 0, "harbour 40010", "harbour 40010", "-", 0, 2000, "SELECT * FROM ztProp WHERE PropName = :AName"),
    ("contains", 2, "bour 1", "%bour 1%", "-", 0, 20, like),
    ("begins with", 4, "sunset 7", "sunset 7%", "-", 0, 200, like),
    ("subtree", 2, "e", "%e%", middle, 1, 200, subtree),
]

def ours():
    args = [tool, "find", f"{tmp}/ours.zticat"]
    for _, op, name, _, parent, sub, repeat, _ in queries:
        args += [str(op), name, parent, str(sub), str(repeat)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split("\n")
    return [(float(s), int(n)) for s, n in (line.split("\t") for line in out if line)]

def shell_script(q, repeat, count=False):
    _, _, _, bound, parent, _, _, sql = q
    lines = [".output /dev/null", ".parameter init", f'.parameter set :AName "{sql_text(bound)}"']
    if parent != "-":
        lines.append(f'.parameter set :AParentGUID "{sql_text(parent)}"')
    if count:
        lines += [".output stdout", f"SELECT count(*) FROM ({sql});"]
    lines += [sql + ";"] * repeat
    return "\n".join(lines) + "\n"

def sql_text(value):
    return "'" + value.replace("'", "''") + "'"

def shell_seconds(script):
    t = time.perf_counter()
    subprocess.run(["sqlite3", "-batch", f"{tmp}/shell.zticat"], input=script, check=True, text=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - t

def shell(q):
    return max(shell_seconds(shell_script(q, q[6])) - shell_seconds(shell_script(q, 0)), 1e-9)

def shell_count(q):
    return int(subprocess.run(["sqlite3", "-batch", f"{tmp}/shell.zticat"], input=shell_script(q, 0, True),
                              check=True, capture_output=True, text=True).stdout.strip())

def python_store(path):
    db = sqlite3.connect(path, isolation_level=None)
    for pragma in ("foreign_keys = ON", "cache_size = -16384", "synchronous = NORMAL"):
        db.execute("PRAGMA " + pragma)
    by_guid = "SELECT * FROM v_CatalogItem WHERE GUID = ?"
    version = "SELECT * FROM v_ImageVersion WHERE GUID = ?"
    by_file = ("SELECT * FROM v_CatalogItem WHERE FileName = ? AND MediumType = ? AND MediumName = ? AND "
               "MediumSerial = ?")
    fields = ["FileName", "ztFileNameLen", "DateTimeStamp", "FileSize", "FileStamp", "Rating", "ztLabel",
              "MediumType", "MediumName", "MediumSerial", "ImageName", "ImageDescription", "UDF1", "UDF2", "UDF3",
              "UDF4", "UDF5", "ztInSync", "ztBookmark", "LastUpdate"]
    insert = (f"INSERT INTO ztCatalogItem (GUID, UserGUID, AutoCataloged, {', '.join(fields)}) VALUES "
              f"({', '.join('?' * (len(fields) + 3))})")
    update = f"UPDATE ztCatalogItem SET {', '.join(f + ' = ?' for f in fields)} WHERE GUID = ?"
    admin = "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}"
    names = [f"/home/anna/Pictures/2024/IMG_{i:06d}.JPG" for i in range(items)]
    values = lambda i: [names[i], 14, 45000 + i / 100, 0, 0, i % 6, "", "0", "", 0, names[i][25:], "", "", "", "",
                        "", "", 0, 0, 45500.5]
    guids = [uuid.uuid4().hex.upper() for _ in range(items)]
    out = {}
    t = time.perf_counter()
    for i in range(items):
        db.execute("BEGIN IMMEDIATE")
        db.execute(by_guid, ("",)).fetchall()
        db.execute("SAVEPOINT ztw1")
        db.execute(version, ("",)).fetchall()
        db.execute("RELEASE ztw1")
        db.execute(by_file, (names[i], "0", "", 0)).fetchall()
        db.execute(by_file, (names[i], "0", "", 0)).fetchall()
        db.execute("SAVEPOINT ztw1")
        db.execute(insert, [guids[i], admin, 0] + values(i))
        db.execute("RELEASE ztw1")
        db.execute("COMMIT")
    out["store new"] = time.perf_counter() - t
    t = time.perf_counter()
    for i in range(items):
        db.execute("BEGIN IMMEDIATE")
        db.execute(by_guid, (guids[i],)).fetchall()
        db.execute("SAVEPOINT ztw1")
        db.execute(update, values(i) + [guids[i]])
        db.execute("RELEASE ztw1")
        db.execute("COMMIT")
    out["store again"] = time.perf_counter() - t
    db.execute("DELETE FROM ztCatalogItem")
    db.close()
    return out

best = {}
counts = [shell_count(q) for q in queries]
for _ in range(runs):  # in turn, so load from elsewhere hits every side alike
    for q, (seconds, members) in zip(queries, ours()):
        assert members == counts[queries.index(q)], (q[0], members, counts)
        best.setdefault(("ours", q[0]), []).append(seconds)
        best.setdefault(("shell", q[0]), []).append(shell(q))
    res = subprocess.run([tool, "store", f"{tmp}/ours.zticat", str(items)], check=True, capture_output=True,
                         text=True).stdout
    with sqlite3.connect(f"{tmp}/ours.zticat") as c:
        c.execute("DELETE FROM ztCatalogItem")
    for line in res.strip().splitlines():
        phase, seconds = line.split("\t")
        best.setdefault(("ours", phase), []).append(float(seconds))
    for phase, seconds in python_store(f"{tmp}/python.zticat").items():
        best.setdefault(("python", phase), []).append(seconds)

print(f"{categories} categories in six levels, {items} items, {os.cpu_count()} cores, "
      f"load {os.getloadavg()[0]:.1f}, best of {runs}")
print(f"{'FindProps':12} {'rows':>6} {'repeats':>8} {'ours ms/query':>14} {'shell ms/query':>15} {'shell / ours':>13}")
for q, rows in zip(queries, counts):
    phase, repeat = q[0], q[6]
    o, s = min(best[("ours", phase)]) / repeat, min(best[("shell", phase)]) / repeat
    print(f"{phase:12} {rows:6} {repeat:8} {o * 1000:14.3f} {s * 1000:15.3f} {s / o:12.2f}x")
print(f"{'StoreCatalogItem':16} {'count':>6} {'ours us/store':>14} {'python us/store':>16} {'python / ours':>14}")
for phase in ("store new", "store again"):
    o, p = min(best[("ours", phase)]) / items, min(best[("python", phase)]) / items
    print(f"{phase:16} {items:6} {o * 1e6:14.1f} {p * 1e6:16.1f} {p / o:13.2f}x")
PY
