#!/usr/bin/env bash
# Times the program's main road through the main window's own handlers,
# offscreen -- the 12-megapixel photograph loaded, resized to 1600 pixels on
# its longest side with Lanczos3, sharpened 30, framed with "Frame Model 1"
# and both copyright captions, saved as a JPEG file of at most 300 KB that
# keeps its Exif -- with each stage's time, beside the same recipe run
# headless through the publishing engine (trovisk_publish), one ImageMagick convert
# line doing the same steps (Lanczos, unsharp, border, shadow, two -annotate
# texts in Liberation Sans, jpeg:extent) and a libvips line (vipsthumbnail,
# sharpen, a border, saved at the quality our search found for the plain
# road, as bench/main_road.sh does), in one interleaved run. Each gets its
# wall time, processor time and peak memory, medians of the runs, and the
# medians of each run's ratios against ours, and the window's resize and
# sharpen against the headless engine's.
#   bench/program_road.sh [picture.jpg]    RUNS=n (default 5), BUILD=dir (default build), KB=n (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
# Named absolutely, as the window's dialogs name files: a relative name has no
# volume, so its item would count as offline and lend the save no metadata.
picture=$(realpath "${1:-$testdata/exif-samples/large/phone_4032x3024.jpg}")
cmake --build "$build" --target trovisk_programroad trovisk_mainroad trovisk_publish >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$build" "$tmp" "${RUNS:-5}" "${KB:-300}" "$picture" <<'PY'
import datetime, os, statistics, subprocess, sys, time
build, tmp, runs, kb, src = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
limit = kb * 1024
tool = os.path.abspath(f"{build}/bench/trovisk_programroad")
plain = os.path.abspath(f"{build}/bench/trovisk_mainroad")
engine = os.path.abspath(f"{build}/bench/trovisk_publish")
# The window starts the model and reads its settings from a folder of the run's own.
env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
           XDG_CACHE_HOME=f"{tmp}/cache", QT_QPA_PLATFORM="offscreen")


def measure(cmd, shell=False):
    """Wall seconds, processor seconds (children included) and peak memory (MB) of one whole command."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{cmd if shell else cmd[0]} failed: {err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, err


def exif_kept(path):
    out = subprocess.run(["exiftool", "-s3", "-EXIF:Make", "-EXIF:DateTimeOriginal", path], capture_output=True,
                         text=True).stdout
    return "yes" if len([l for l in out.split("\n") if l.strip()]) >= 2 else "no"


year = datetime.date.today().year
_, _, _, err = measure([plain, src, f"{tmp}/probe.jpg", "1600", str(kb), "plain"])
found = int(err.split("qualities tried:")[1].split(";")[0].split()[-1])
sign = f"\u00a9 {year} Trovisk"
im = ["convert", src, "-filter", "Lanczos", "-resize", "1600x1600", "-unsharp", "0x1+0.3+0",
      "-bordercolor", "#808080", "-border", "3",
      "(", "+clone", "-background", "#808080", "-shadow", "60x3+6+6", ")", "+swap",
      "-background", "#E8E8E8", "-layers", "merge", "+repage",
      "-font", "Liberation-Sans-Bold", "-pointsize", "12", "-fill", "#FAFDFE",
      "-gravity", "SouthWest", "-annotate", "+10+20", sign,
      "-gravity", "SouthEast", "-annotate", "+10+20", "trovisk.example",
      "-define", f"jpeg:extent={kb}KB", f"{tmp}/im.jpg"]
vips = (f"vipsthumbnail -s 1600 -o {tmp}/v1.v '{src}' && vips sharpen {tmp}/v1.v {tmp}/v2.v && "
        f"vips embed {tmp}/v2.v '{tmp}/vips.jpg[Q={found}]' 3 3 "
        f"$(( $(vipsheader -f width {tmp}/v2.v) + 6 )) $(( $(vipsheader -f height {tmp}/v2.v) + 6 )) "
        f"--extend background --background '128 128 128'")
tools = [("trovisk window", [tool, src, f"{tmp}/ours.jpg", "1600", str(kb), "30"], False),
         ("trovisk engine", [engine, src, f"{tmp}/engine.jpg", "1600", str(kb), "30"], False),
         ("ImageMagick convert", im, False),
         (f"libvips Q={found}", vips, True)]
print(f"{os.cpu_count()} cores; {runs} interleaved runs; load at start {os.getloadavg()[0]:.1f}")
results = {n: [] for n, _, _ in tools}
stages = {"trovisk window": [], "trovisk engine": []}
for _ in range(runs):
    for n, cmd, shell in tools:
        wall, cpu, mem, err = measure(cmd, shell)
        results[n].append((wall, cpu, mem))
        if n in stages:
            stages[n].append([l for l in err.strip().split("\n") if l.startswith("load ")][-1])
w, h = subprocess.run(["exiftool", "-s3", "-n", "-File:ImageWidth", "-File:ImageHeight", src], capture_output=True,
                      text=True).stdout.split()
print(f"\n{os.path.basename(src)}: {w}x{h} -> 1600 px, sharpened, framed with two captions, at most {kb} KB "
      f"({limit} bytes) with Exif; load now {os.getloadavg()[0]:.1f}")
print(f"{'tool':22} {'wall ms':>8} {'cpu ms':>8} {'peak MB':>8} {'wall/ours':>10} {'cpu/ours':>9} {'bytes':>8} {'Exif':>5}")
ours = results["trovisk window"]
outputs = {"trovisk window": "ours.jpg", "trovisk engine": "engine.jpg", "ImageMagick convert": "im.jpg",
           f"libvips Q={found}": "vips.jpg"}
for n, _, _ in tools:
    r = results[n]
    med = lambda i: statistics.median(x[i] for x in r)
    wr = statistics.median(x[0] / o[0] for x, o in zip(r, ours))
    cr = statistics.median(x[1] / o[1] for x, o in zip(r, ours))
    out = f"{tmp}/{outputs[n]}"
    print(f"{n:22} {med(0) * 1000:8.1f} {med(1) * 1000:8.1f} {med(2):8.1f} {wr:9.2f}x {cr:8.2f}x "
          f"{os.path.getsize(out):8d} {exif_kept(out):>5}")
for n, lines in stages.items():
    print(f"{n} stages (each run):")
    for s in lines:
        print("  " + s)


def stage_ms(line, name):
    return float(line.split(name + " ")[1].split(" ms")[0])


# The engine resizes while it decodes, so its load holds the resize: load,
# resize and sharpen are compared together, and resize and sharpen alone.
both = [(stage_ms(w, "load") + stage_ms(w, "resize and sharpen")) /
        (stage_ms(e, "load") + stage_ms(e, "resize and sharpen"))
        for w, e in zip(stages["trovisk window"], stages["trovisk engine"])]
alone = [stage_ms(w, "resize and sharpen") / stage_ms(e, "resize and sharpen")
         for w, e in zip(stages["trovisk window"], stages["trovisk engine"])]
print(f"window/engine: load, resize and sharpen {statistics.median(both):.2f}x; "
      f"resize and sharpen {statistics.median(alone):.2f}x (medians of the runs)")
PY
