#!/usr/bin/env bash
# Catalog thumbnails side by side in one run: 5,000 thumbnails saved by the
# catalog items' SaveThumbnail into the catalog's cache folders, loaded back
# cold (from their files) and warm (from the memory cache), against python
# writing and reading the same number of files of the same sizes in the same
# layout (Thumbs/<first 3 of the GUID>/<GUID>.thm), cold from the files and
# warm from a dictionary. Prints the best of the runs and the ratios
# ours / python.
#   bench/catalog_thumbs.sh [count]    RUNS=n (default 5), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
count=${1:-5000}
runs=${RUNS:-5}
cmake --build "$build" --target trovisk_catalog_thumbs >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache

/usr/bin/python3 - "$build" "$tmp" "$count" "$runs" <<'PY'
import os, subprocess, sys, time
build, tmp, count, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
tool = f"{build}/bench/trovisk_catalog_thumbs"
size = 8000

def python_run(folder):
    guids = ["%032X" % i for i in range(count)]
    data = [b"\xff\xd8" + os.urandom(size + i % 97 - 2) for i in range(count)]
    t = time.perf_counter()
    for g, d in zip(guids, data):
        sub = os.path.join(folder, "Thumbs", g[:3])
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, g + ".thm"), "wb") as f:
            f.write(d)
    save = time.perf_counter() - t
    cache = {}
    t = time.perf_counter()
    for g in guids:
        with open(os.path.join(folder, "Thumbs", g[:3], g + ".thm"), "rb") as f:
            cache[g] = f.read()
    cold = time.perf_counter() - t
    keep = guids[-500:]
    t = time.perf_counter()
    n = 0
    for i in range(count):
        n += len(bytes(cache[keep[-1 - i % len(keep)]]))
    warm = time.perf_counter() - t
    return {"save": save * 1000, "cold": cold * 1000, "warm": warm * 1000}

best = {"ours": {}, "python": {}}
for run in range(runs):
    for who in ("ours", "python"):
        folder = os.path.join(tmp, f"{who}{run}")
        os.makedirs(folder)
        if who == "ours":
            out = subprocess.run([tool, folder, str(count)], check=True, capture_output=True, text=True).stdout
            got = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
        else:
            got = python_run(folder)
        for k, v in got.items():
            best[who][k] = min(best[who].get(k, v), v)
        subprocess.run(["rm", "-rf", folder], check=True)
print(f"{count} thumbnails of about {size} bytes, best of {runs} runs, {os.cpu_count()} cores, "
      f"load {os.getloadavg()[0]:.1f}")
print(f"  {'step':6} {'trovisk ms':>11} {'python ms':>10} {'ours/python':>12}")
for k in ("save", "cold", "warm"):
    o, p = best["ours"][k], best["python"][k]
    print(f"  {k:6} {o:11.1f} {p:10.1f} {o / p:12.2f}")
PY
