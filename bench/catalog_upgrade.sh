#!/usr/bin/env bash
# Times the catalog upgrade chain over a large catalog at version 2698 (steps
# 2699 to 2709: file-name lengths of every item and version, the views made
# again, a million XMP values cut and their table rebuilt, the category links
# keyed), side by side in one run with the sqlite3 shell running the same
# steps as plain SQL on a copy of the same file, and prints the ratio. Both
# end with the same rows, which is checked. The shell's script is written
# here, its views taken from catalog/CatalogSchema.sql: one transaction a
# step, as the chain runs them (the rebuilds of 2707 and 2708 with foreign
# keys off around their transaction, every view made again, the table's
# keys checked before commit); the file-name length of 2699 in SQL, the part
# after the last "/" of the last 81 characters, else at most 80.
#   bench/catalog_upgrade.sh    RUNS=n (default 3), ITEMS, VERSIONS, XMP (default 100000, 20000, 1000000),
#                               BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
runs=${RUNS:-3}
cmake --build "$build" --target trovisk_catalog_upgrade trovisk_catalog_template >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tool=$build/bench/trovisk_catalog_upgrade
items=${ITEMS:-100000} versions=${VERSIONS:-20000} xmp=${XMP:-1000000}
"$tool" seed "$build/share/trovisk/Catalog/zelto.zticat.empty" "$tmp/seed.zticat" "$items" "$versions" "$xmp"

/usr/bin/python3 - "$tmp/steps.sql" <<'PY'
import re, sys
schema = open("catalog/CatalogSchema.sql").read()
views = {m.group(2): m.group(1) for m in re.finditer(r"(CREATE VIEW (\w+) AS .*?;)\n", schema, re.S)}
item, image, album, version = (views[v] for v in ("v_CatalogItem", "v_ImageVersion", "v_CatalogItemAlbumVersion",
                                                   "v_CatalogItemVersion"))

def without(view, *columns):  # an earlier form: the view without these columns
    lines = [l for l in view.split("\n") if not any(l.strip().rstrip(",").endswith(" AS " + c) for c in columns)]
    at = next(i for i, l in enumerate(lines) if l.startswith("FROM"))
    lines[at - 1] = lines[at - 1].rstrip(",")
    return "\n".join(lines)

def step(n, body, rebuild=False):
    off, on = ("PRAGMA foreign_keys = OFF;\n", "PRAGMA foreign_keys = ON;\n") if rebuild else ("", "")
    return f"{off}BEGIN IMMEDIATE;\n{body}\nUPDATE ztVersionInfo SET VersionNr = {n};\nCOMMIT;\n{on}"

def length(column):
    t = f"substr({column}, -81)"
    return (f"CASE WHEN instr({t}, '/') > 0 THEN length(replace({t}, rtrim({t}, replace({t}, '/', '')), '')) "
            f"ELSE min(length({column}), 80) END")

def rebuild(table, body, indexes):
    columns = ", ".join(re.findall(r"(?:^|, )(\w+) TEXT", body))
    return (f"CREATE TABLE {table}__rebuild ({body});\n"
            f"INSERT INTO {table}__rebuild ({columns}) SELECT {columns} FROM {table};\n"
            f"DROP TABLE {table};\nALTER TABLE {table}__rebuild RENAME TO {table};\n" + indexes + "\n")

drop = lambda *names: "".join(f"DROP VIEW {n};\n" for n in names)
every = ("v_CatalogItem", "v_ImageVersion", "v_CatalogItemAlbumVersion", "v_CatalogItemVersion")
all_views = "\n".join((item, image, album, version)) + "\n"
album2700, album2703 = without(album, "ztCreated", "ztPlaceHolder"), without(album, "ztPlaceHolder")
two = lambda a, v: drop("v_CatalogItemAlbumVersion") + a + "\n" + drop("v_CatalogItemVersion") + v
cascade = " ON UPDATE CASCADE ON DELETE CASCADE"
out = ["PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\nPRAGMA foreign_keys = ON;\n",
    step(2699, "ALTER TABLE ztCatalogItem ADD COLUMN ztFileNameLen REAL DEFAULT 0;\n"
               "ALTER TABLE ztImageVersion ADD COLUMN ztFileNameLen REAL DEFAULT 0;\n"
               f"UPDATE ztCatalogItem SET ztFileNameLen = {length('FileName')};\n"
               f"UPDATE ztImageVersion SET ztFileNameLen = {length('FileName')};"),
    step(2700, two(album2700, without(version, "MainGUID"))),
    step(2701, two(album2700, version)),
    step(2702, drop("v_CatalogItem") + item + "\n" + two(album2700, version)),
    step(2703, drop("v_CatalogItem") + item + "\n" + two(album2703, version)),
    step(2704, drop(*every) + all_views),
    step(2705, drop(*every) + all_views),
    step(2706, "DROP INDEX ztImageXMP_idxImageGuid;"),
    step(2707, "UPDATE ztImageXMP SET XMP_Value = substr(XMP_Value, 1, 255) WHERE length(XMP_Value) > 255;\n"
               "DROP INDEX ztImageXMP_idxXmpImageGUID_Tag;\n" + drop(*every) +
               rebuild("ztImageXMP", "GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, ImageGUID TEXT COLLATE NOCASE "
                       "REFERENCES ztCatalogItem (GUID)" + cascade + ", XMP_Property TEXT COLLATE NOCASE DEFAULT '', "
                       "XMP_Value TEXT CHECK (length(XMP_Value) <= 255), VersionGUID TEXT COLLATE NOCASE",
                       "CREATE INDEX ztImageXMP_idxXmpVersionGUID_Tag ON ztImageXMP (VersionGUID, XMP_Property);") +
               all_views + "PRAGMA foreign_key_check(ztImageXMP);\n"
               "CREATE INDEX ztImageXMP_idxImageGUID_Tag_Val ON ztImageXMP (ImageGUID, XMP_Property, XMP_Value);",
               True),
    step(2708, "DELETE FROM ztCatalogItemDefinition WHERE NOT EXISTS (SELECT 1 FROM ztCatalogItem WHERE "
               "ztCatalogItem.GUID = ztCatalogItemDefinition.CatalogItemGUID);\n" + drop(*every) +
               rebuild("ztCatalogItemDefinition", "GUID TEXT COLLATE NOCASE, CatalogItemGUID TEXT COLLATE NOCASE "
                       "REFERENCES ztCatalogItem (GUID)" + cascade,
                       "CREATE INDEX ztCatalogItemDefinition_idxProp ON ztCatalogItemDefinition (GUID, "
                       "CatalogItemGUID);\nCREATE INDEX ztCatalogItemDefinition_idxItem ON ztCatalogItemDefinition "
                       "(CatalogItemGUID);") +
               all_views + "PRAGMA foreign_key_check(ztCatalogItemDefinition);", True),
    step(2709, "")]
open(sys.argv[1], "w").write("\n".join(out))
PY

/usr/bin/python3 - "$tool" "$tmp" "$runs" "$items" "$versions" "$xmp" <<'PY'
import os, shutil, sqlite3, statistics, subprocess, sys, time
tool, tmp, runs, items, versions, xmp = sys.argv[1], sys.argv[2], int(sys.argv[3]), *sys.argv[4:7]
seed = f"{tmp}/seed.zticat"
size = os.path.getsize(seed)
steps = open(f"{tmp}/steps.sql").read()

def outcome(path):
    c = sqlite3.connect(path)
    q = lambda sql: c.execute(sql).fetchone()
    r = (q("SELECT VersionNr FROM ztVersionInfo"), q("SELECT sum(ztFileNameLen) FROM ztCatalogItem"),
         q("SELECT sum(ztFileNameLen) FROM ztImageVersion"),
         q("SELECT count(*), sum(length(XMP_Value)) FROM ztImageXMP"), q("SELECT count(*) FROM ztCatalogItemDefinition"),
         q("SELECT count(*) FROM v_CatalogItemAlbumVersion"), q("PRAGMA integrity_check"))
    c.close()
    return r

times = {"trovisk UpgradeCatalogSchema": [], "sqlite3 shell, the same steps": []}
inside = []
results = {}
for _ in range(runs):  # interleaved, so load from elsewhere hits both alike
    for name in times:
        copy = f"{tmp}/run.zticat"
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(copy + suffix):
                os.remove(copy + suffix)
        shutil.copyfile(seed, copy)
        t0 = time.perf_counter()
        if name.startswith("trovisk"):
            out = subprocess.run([tool, "upgrade", copy], check=True, capture_output=True, text=True).stdout
            inside.append(float(out.split()[0]))
        else:
            subprocess.run(["sqlite3", "-batch", "-bail", copy], input=steps, check=True, text=True,
                           stdout=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - t0)
        results[name] = outcome(copy)
a, b = results.values()
if a != b:
    sys.exit(f"the two ends differ:\n  {a}\n  {b}")
print(f"catalog at 2698 of {size / 2**20:.0f} MB: {items} items, {versions} versions, {xmp} XMP values; "
      f"{runs} runs, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
print(f"  {'':34} {'best s':>8} {'median s':>9}")
for name, t in times.items():
    print(f"  {name:34} {min(t):8.2f} {statistics.median(t):9.2f}")
print(f"  (the chain alone, inside the command: best {min(inside):.2f} s)")
ours, shell = times.values()
print(f"  ratio trovisk / sqlite3 shell: best {min(ours) / min(shell):.2f}, "
      f"median {statistics.median(ours) / statistics.median(shell):.2f}")
PY
