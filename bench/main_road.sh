#!/usr/bin/env bash
# Times the whole main road -- a 12-megapixel photograph loaded with its
# metadata, resized to 1600 pixels on its longest side with Lanczos3 and saved
# as a JPEG file of at most 300 KB that keeps its Exif -- as whole commands in
# one run: ours, ImageMagick (its own extent search) and libvips (resize once,
# then the highest quality that fits, found by halving the range as
# ImageMagick does; also libvips' single pass at the quality it found, the
# least any quality search can cost it). The image item's SaveGraphicToFile,
# the main window's save, has a row of its own beside TTif.SaveGraphic's
# ("trovisk"), and their metadata and save stages are compared alone (the
# item's start-up of the model is outside them). Prints times, sizes and the
# ratios, then the search alone through Google Benchmark.
#   bench/main_road.sh [picture.jpg]    RUNS=n (default 5), BUILD=dir (default build), KB=n (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
picture=${1:-../shared/testdata/exif-samples/large/phone_4032x3024.jpg}
runs=${RUNS:-5}
kb=${KB:-300}
cmake --build "$build" --target trovisk_mainroad trovisk_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$build" "$tmp" "$runs" "$picture" "$kb" <<'PY'
import os, subprocess, sys, time, statistics
build, tmp, runs, src, kb = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
limit = kb * 1024
w, h = [int(v) for v in subprocess.run(["exiftool", "-s3", "-n", "-File:ImageWidth", "-File:ImageHeight", src],
                                       check=True, capture_output=True, text=True).stdout.split()]
scale = 1600 / max(w, h)
found = {}

def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def ours():
    run([f"{build}/bench/trovisk_mainroad", src, f"{tmp}/ours.jpg", "1600", str(kb)])
    return f"{tmp}/ours.jpg"

# The image item starts the model, whose settings go to a folder of the run's own.
item_env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
                XDG_CACHE_HOME=f"{tmp}/cache")

def item():
    subprocess.run([f"{build}/bench/trovisk_mainroad", src, f"{tmp}/item.jpg", "1600", str(kb), "item"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=item_env)
    return f"{tmp}/item.jpg"

def magick():
    run(["convert", src, "-filter", "Lanczos", "-resize", "1600x1600", "-define", f"jpeg:extent={kb}KB",
         f"{tmp}/im.jpg"])
    return f"{tmp}/im.jpg"

def vips_search():
    # The resized picture stays in libvips' own format; each try only encodes.
    run(["vips", "resize", src, f"{tmp}/resized.v", f"{scale:.6f}", "--kernel", "lanczos3"])
    lo, hi, best = 1, 100, None
    while lo <= hi:
        q = (lo + hi) // 2
        out = f"{tmp}/vips_q{q}.jpg"
        run(["vips", "jpegsave", f"{tmp}/resized.v", out, "--Q", str(q)])
        if os.path.getsize(out) <= limit:
            best, lo = q, q + 1
        else:
            hi = q - 1
    found["q"] = best or 1
    final = f"{tmp}/vips_q{found['q']}.jpg"
    os.replace(final, f"{tmp}/vips.jpg")
    return f"{tmp}/vips.jpg"

def vips_once():
    run(["vips", "resize", src, f"{tmp}/vips1.jpg[Q={found.get('q', 85)}]", f"{scale:.6f}", "--kernel", "lanczos3"])
    return f"{tmp}/vips1.jpg"

tools = [("trovisk", ours), ("SaveGraphicToFile", item), ("ImageMagick extent", magick),
         ("libvips search", vips_search), ("libvips one pass", vips_once)]
times, outputs = {}, {}
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    for name, fn in tools:
        t0 = time.perf_counter()
        outputs[name] = fn()
        times.setdefault(name, []).append(time.perf_counter() - t0)

def facts(path):
    out = subprocess.run(["exiftool", "-s3", "-n", "-File:ImageWidth", "-File:ImageHeight", "-EXIF:Make",
                          "-EXIF:DateTimeOriginal", path], capture_output=True, text=True).stdout.split("\n")
    return f"{out[0]}x{out[1]}", "yes" if len([l for l in out if l.strip()]) >= 4 else "no"

print(f"{w}x{h} -> 1600 px longest side, at most {kb} KB ({limit} bytes) with Exif; "
      f"{os.cpu_count()} cores; {runs} runs; load {os.getloadavg()[0]:.1f}")
print(f"{'tool':20} {'best ms':>9} {'median ms':>10} {'bytes':>8} {'size':>10} {'Exif':>5}")
for name, _ in tools:
    dims, exif = facts(outputs[name])
    print(f"{name:20} {min(times[name]) * 1000:9.1f} {statistics.median(times[name]) * 1000:10.1f} "
          f"{os.path.getsize(outputs[name]):8d} {dims:>10} {exif:>5}")
print(f"(libvips search: quality {found.get('q')})")
ours_best = min(times["trovisk"])
for other in ("SaveGraphicToFile", "ImageMagick extent", "libvips search", "libvips one pass"):
    print(f"{other} / trovisk (best): {min(times[other]) / ours_best:.2f}x")
stages = subprocess.run([f"{build}/bench/trovisk_mainroad", src, f"{tmp}/ours.jpg", "1600", str(kb)],
                        capture_output=True, text=True).stderr.strip()
print(f"trovisk stages: {stages}")

def stage_ms(text, name):
    return float(text.split(f"{name} ")[1].split(" ms")[0])

# Metadata read and save of TTif.SaveGraphic against the item's save, which reads the metadata itself.
direct, through_item = [], []
for _ in range(runs):
    a = subprocess.run([f"{build}/bench/trovisk_mainroad", src, f"{tmp}/ours.jpg", "1600", str(kb)],
                       capture_output=True, text=True, check=True).stderr
    b = subprocess.run([f"{build}/bench/trovisk_mainroad", src, f"{tmp}/item.jpg", "1600", str(kb), "item"],
                       capture_output=True, text=True, check=True, env=item_env).stderr
    direct.append(stage_ms(a, "metadata") + stage_ms(a, "save"))
    through_item.append(stage_ms(b, "metadata") + stage_ms(b, "save"))
# Each run's pair ran back to back, so the median of the pairs' ratios is the
# figure a busy machine disturbs least.
paired = statistics.median(b / a for a, b in zip(direct, through_item))
print(f"metadata + save, best of {runs}: TTif.SaveGraphic {min(direct):.1f} ms, "
      f"SaveGraphicToFile {min(through_item):.1f} ms, ratio {min(through_item) / min(direct):.2f}x "
      f"(medians {statistics.median(direct):.1f} and {statistics.median(through_item):.1f} ms; "
      f"median of the paired ratios {paired:.2f}x)")
PY
echo
echo "the search alone on the resized picture (argument = threads, 0 = one per core):"
"$build/bench/trovisk_bench" --benchmark_filter=TargetSize --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_median|^Benchmark|^---"
