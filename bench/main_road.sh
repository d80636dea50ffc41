#!/usr/bin/env bash
# Times the whole main road -- a camera photograph loaded with its metadata,
# resized to 1600 pixels on its longest side with Lanczos3 and saved as a JPEG
# file of at most 300 KB that keeps its Exif -- as whole commands in one
# interleaved run, on the 12- and the 8-megapixel photograph: ours
# (TTif.SaveGraphic, and the image item's SaveGraphicToFile, the main
# window's save; the publishing engine, trovisk_publish, as the window's
# batch runs it), one bare djpeg decode of the same file, vipsthumbnail -s 1600
# at the quality our search found, and ImageMagick's jpeg:extent search. Each
# gets its wall time, processor time (user and system, its threads included)
# and peak memory, medians of the runs, and the medians of each run's ratios
# against ours. Then a batch of 40 copies of the 12-megapixel photograph with
# every core busy (one picture per core at a time, xargs -P): pictures per
# second for ours (one thread each), a vipsthumbnail loop and djpeg. Last the
# search alone through Google Benchmark.
#   bench/main_road.sh [picture.jpg ...]    RUNS=n (default 5), BUILD=dir (default build), KB=n (default 300)
#                                           BATCH=n copies (default 40, 0: none), BATCH_RUNS=n (default 3)
#                                           BEFORE=dir: the road of another build's tree beside ours
#                                           TMPDIR=/dev/shm: the files written where the save's fsync costs nothing
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
if [ $# -gt 0 ]; then pictures=("$@"); else
  pictures=("$testdata/exif-samples/large/phone_4032x3024.jpg" "$testdata/exif-samples/large/iphone_hdr_NO.jpg")
fi
cmake --build "$build" --target trovisk_mainroad trovisk_publish trovisk_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

before=${BEFORE:-}
[ -z "$before" ] || cmake --build "$before" --target trovisk_mainroad >/dev/null
/usr/bin/python3 - "$build" "$tmp" "${RUNS:-5}" "${KB:-300}" "${BATCH:-40}" "${BATCH_RUNS:-3}" "$before" "${pictures[@]}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
build, tmp, before = sys.argv[1], sys.argv[2], sys.argv[7]
runs, kb, batch, batch_runs = (int(v) for v in sys.argv[3:7])
pictures = sys.argv[8:]
limit = kb * 1024
cores = os.cpu_count()
tool = os.path.abspath(f"{build}/bench/trovisk_mainroad")
engine = os.path.abspath(f"{build}/bench/trovisk_publish")
# The image item starts the model, whose settings go to a folder of the run's own.
env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
           XDG_CACHE_HOME=f"{tmp}/cache")


def measure(cmd, extra_env=None):
    """Wall seconds, processor seconds and peak memory (MB) of one whole command."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(env, **(extra_env or {})))
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, err


def facts(path):
    out = subprocess.run(["exiftool", "-s3", "-n", "-File:ImageWidth", "-File:ImageHeight", "-EXIF:Make",
                          "-EXIF:DateTimeOriginal", path], capture_output=True, text=True).stdout.split("\n")
    return f"{out[0]}x{out[1]}", "yes" if len([l for l in out if l.strip()]) >= 4 else "no"


def quality_of(path):
    out = subprocess.run(["identify", "-format", "%Q", path], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else None


print(f"{cores} cores; {runs} interleaved runs; load at start {os.getloadavg()[0]:.1f}")
for src in pictures:
    name = os.path.basename(src)
    w, h = [int(v) for v in subprocess.run(["exiftool", "-s3", "-n", "-File:ImageWidth", "-File:ImageHeight", src],
                                           check=True, capture_output=True, text=True).stdout.split()]
    # Our search's quality first, for vipsthumbnail's single pass.
    _, _, _, err = measure([tool, src, f"{tmp}/probe.jpg", "1600", str(kb), "plain"])
    found = int(err.split("qualities tried:")[1].split(";")[0].split()[-1])
    tools = [
        ("trovisk", [tool, src, f"{tmp}/ours.jpg", "1600", str(kb)]),
        ("SaveGraphicToFile", [tool, src, f"{tmp}/item.jpg", "1600", str(kb), "item"]),
        ("publishing engine", [engine, src, f"{tmp}/engine.jpg", "1600", str(kb), "0", "plain"]),
        ("djpeg", ["djpeg", "-outfile", "/dev/null", src]),
        (f"vipsthumbnail Q={found}", ["vipsthumbnail", "-s", "1600", "-o", f"{tmp}/vips.jpg[Q={found}]", src]),
        ("ImageMagick extent", ["convert", src, "-filter", "Lanczos", "-resize", "1600x1600", "-define",
                                f"jpeg:extent={kb}KB", f"{tmp}/im.jpg"]),
    ]
    if before:
        tools.insert(2, ("trovisk, BEFORE's build", [os.path.abspath(f"{before}/bench/trovisk_mainroad"), src,
                                                    f"{tmp}/before.jpg", "1600", str(kb)]))
    results = {n: [] for n, _ in tools}
    stages = []
    for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
        for n, cmd in tools:
            wall, cpu, mem, err = measure(cmd)
            results[n].append((wall, cpu, mem))
            if n == "trovisk":
                stages.append(err.strip())
    print(f"\n{name}: {w}x{h} -> 1600 px longest side, at most {kb} KB ({limit} bytes) with Exif; "
          f"our quality {found}; load now {os.getloadavg()[0]:.1f}")
    print(f"{'tool':24} {'wall ms':>8} {'cpu ms':>8} {'peak MB':>8} {'wall/ours':>10} {'cpu/ours':>9} {'bytes':>8}")
    ours = results["trovisk"]
    outputs = {"trovisk": "ours.jpg", "SaveGraphicToFile": "item.jpg", "publishing engine": "engine.jpg",
               f"vipsthumbnail Q={found}": "vips.jpg",
               "ImageMagick extent": "im.jpg", "trovisk, BEFORE's build": "before.jpg"}
    for n, _ in tools:
        r = results[n]
        med = lambda i: statistics.median(x[i] for x in r)
        # Each run's tools ran back to back: the median of the runs' ratios is
        # the figure a busy machine disturbs least.
        wr = statistics.median(x[0] / o[0] for x, o in zip(r, ours))
        cr = statistics.median(x[1] / o[1] for x, o in zip(r, ours))
        size = os.path.getsize(f"{tmp}/{outputs[n]}") if n in outputs else 0
        print(f"{n:24} {med(0) * 1000:8.1f} {med(1) * 1000:8.1f} {med(2):8.1f} {wr:9.2f}x {cr:8.2f}x {size:8d}")
    dims, exif = facts(f"{tmp}/ours.jpg")
    item_dims, item_exif = facts(f"{tmp}/item.jpg")
    djpeg = results["djpeg"]
    print(f"ours against one djpeg decode: wall {statistics.median(o[0] / d[0] for o, d in zip(ours, djpeg)):.2f}x, "
          f"processor time {statistics.median(o[1] / d[1] for o, d in zip(ours, djpeg)):.2f}x (medians of the runs' "
          f"ratios); ours {dims}, Exif kept: {exif}; SaveGraphicToFile's {item_dims}, Exif kept: {item_exif}; "
          f"quality of ImageMagick's file {quality_of(f'{tmp}/im.jpg')}")
    print(f"trovisk stages (last run): {stages[-1]}")
    if before:
        same = open(f"{tmp}/ours.jpg", "rb").read() == open(f"{tmp}/before.jpg", "rb").read()
        print(f"ours and BEFORE's build wrote {'the same bytes' if same else 'DIFFERENT FILES'}")

if batch > 0:
    src = pictures[0]
    folder = f"{tmp}/batch"
    os.makedirs(f"{folder}/out", exist_ok=True)
    for i in range(batch):
        shutil.copyfile(src, f"{folder}/p{i:02d}.jpg")
    names = " ".join(f"p{i:02d}" for i in range(batch))
    found = int(measure([tool, src, f"{tmp}/probe.jpg", "1600", str(kb), "plain"])[3]
                .split("qualities tried:")[1].split(";")[0].split()[-1])
    loops = [
        ("trovisk, 1 thread each", f"xargs -n1 -P{cores} -I@ env TROVISK_THREADS=1 {tool} @.jpg out/@.jpg 1600 {kb}"),
        (f"vipsthumbnail Q={found}", f"xargs -n1 -P{cores} -I@ vipsthumbnail -s 1600 -o out/@_v.jpg[Q={found}] @.jpg"),
        ("djpeg", f"xargs -n1 -P{cores} -I@ djpeg -outfile /dev/null @.jpg"),
    ]
    rates = {n: [] for n, _ in loops}
    for _ in range(batch_runs):
        for n, cmd in loops:
            t0 = time.perf_counter()
            subprocess.run(f"echo {names} | tr ' ' '\\n' | {cmd}", shell=True, check=True, cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            rates[n].append(batch / (time.perf_counter() - t0))
    print(f"\nbatch: {batch} copies of {os.path.basename(src)}, {cores} at a time, {batch_runs} interleaved runs; "
          f"load now {os.getloadavg()[0]:.1f}")
    print(f"{'tool':24} {'pictures/s':>11} {'ours/tool':>10}")
    for n, _ in loops:
        ratio = statistics.median(o / x for o, x in zip(rates["trovisk, 1 thread each"], rates[n]))
        print(f"{n:24} {statistics.median(rates[n]):11.1f} {ratio:9.2f}x")
PY
echo
echo "the search alone on the resized picture (argument = threads, 0 = one per core):"
"$build/bench/trovisk_bench" --benchmark_filter='TargetSize|JpegSize|JpegEncode' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_median|^Benchmark|^---"
