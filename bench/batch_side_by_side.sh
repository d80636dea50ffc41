#!/usr/bin/env bash
# Times the main window's batch run offscreen (trovisk_batch: resize to 1600
# pixels with Lanczos3, sharpen 30, "Frame Model 1" with both copyright
# captions, at most 300 KB keeping the Exif) over the camera JPEGs of the test
# data and 16 copies of the 12-megapixel photograph, beside a mogrify loop
# (Lanczos resize, unsharp, a border, two -annotate texts, jpeg:extent) and a
# vipsthumbnail loop (1600 pixels, saved at the quality our target-size
# search found for the photograph), each loop once one file at a time and
# once one process per core (xargs -P $(nproc)). Ours is one process that
# runs its pictures on every core, and once more held to one core
# (taskset). Prints pictures per second and the ratios against ours, with
# the machine's load.
#   bench/batch_side_by_side.sh    RUNS=n (default 3), BUILD=dir (default build), KB=n (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata
testdata=$(realpath "$testdata")
cmake --build "$build" --target trovisk_batch trovisk_mainroad >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/in"
for f in "$testdata"/exif-samples/camera/*.jpg; do cp "$f" "$tmp/in/"; done
for i in $(seq -w 1 16); do cp "$testdata/exif-samples/large/phone_4032x3024.jpg" "$tmp/in/photo_$i.jpg"; done
/usr/bin/python3 - "$build" "$tmp" "${RUNS:-3}" "${KB:-300}" <<'PY'
import datetime, glob, os, shutil, statistics, subprocess, sys, time
build, tmp, runs, kb = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
files = sorted(glob.glob(f"{tmp}/in/*.jpg"))
cores = os.cpu_count()
env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
           XDG_CACHE_HOME=f"{tmp}/cache", QT_QPA_PLATFORM="offscreen")
tool = os.path.abspath(f"{build}/bench/trovisk_batch")
plain = os.path.abspath(f"{build}/bench/trovisk_mainroad")
photo = f"{tmp}/in/photo_01.jpg"
err = subprocess.run([plain, photo, f"{tmp}/probe.jpg", "1600", str(kb), "plain"], env=env, capture_output=True,
                     text=True).stderr
found = int(err.split("qualities tried:")[1].split(";")[0].split()[-1])
sign = f"\u00a9 {datetime.date.today().year} Trovisk"
mogrify = ["mogrify", "-path", "{out}", "-filter", "Lanczos", "-resize", "1600x1600", "-unsharp", "0x1+0.3+0",
           "-bordercolor", "#808080", "-border", "3", "-font", "Liberation-Sans-Bold", "-pointsize", "12",
           "-fill", "#FAFDFE", "-gravity", "SouthWest", "-annotate", "+10+20", sign, "-gravity", "SouthEast",
           "-annotate", "+10+20", "trovisk.example", "-define", f"jpeg:extent={kb}KB"]
vips = ["vipsthumbnail", "-s", "1600", "-o", "{out}/%s.jpg[Q=" + str(found) + "]"]


def run(name, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    t0 = time.perf_counter()
    if name.startswith("trovisk batch"):
        # On one core too: the pictures then go one after the other.
        pin = ["taskset", "-c", "0"] if name.endswith("1 core") else []
        p = subprocess.run(pin + [tool, out, str(kb)] + files, env=env, capture_output=True, text=True)
        if p.returncode != 0:
            raise RuntimeError(p.stderr)
    else:
        base, parallel = name.rsplit(" ", 1)
        cmd = [a.replace("{out}", out) for a in (mogrify if base == "mogrify" else vips)]
        # A file a tool cannot read (the camera set holds a damaged one) ends only that file's command.
        subprocess.run(["xargs", "-0", "-n", "1", "-P", str(cores if parallel == "xP" else 1), "sh", "-c",
                        '"$@" 2>/dev/null || true', "sh"] + cmd,
                       input="\0".join(files), env=env, capture_output=True, text=True, check=True)
    wall = time.perf_counter() - t0
    made = glob.glob(f"{out}/*.jpg")
    within = sum(1 for f in made if os.path.getsize(f) <= kb * 1024)
    return wall, len(made), within


names = ["trovisk batch", "trovisk batch 1 core", "mogrify x1", "mogrify xP", "vipsthumbnail x1", "vipsthumbnail xP"]
print(f"{cores} cores; {len(files)} pictures ({len(files) - 16} camera JPEGs, 16 x phone_4032x3024.jpg); "
      f"{runs} interleaved runs; vips at Q={found}; load at start {os.getloadavg()[0]:.2f}")
walls = {n: [] for n in names}
counts = {}
for _ in range(runs):
    for n in names:
        wall, made, within = run(n, f"{tmp}/out")
        walls[n].append(wall)
        counts[n] = (made, within)
print(f"load at end {os.getloadavg()[0]:.2f}")
ours = statistics.median(walls["trovisk batch"])
print(f"{'':18} {'median s':>9} {'pictures/s':>11} {'speed/ours':>11} {'written':>8} {'<=' + str(kb) + 'KB':>8}")
for n in names:
    m = statistics.median(walls[n])
    print(f"{n:18} {m:9.2f} {len(files) / m:11.2f} {ours / m:10.2f}x {counts[n][0]:8d} {counts[n][1]:8d}")
PY
