#!/usr/bin/env bash
# Times the batch effect processor's recipe -- resize to 1600 pixels on the
# longest side with Lanczos3, sharpen, save as JPEG files of at most 300 KB
# keeping their Exif -- over 40 pictures (copies of the two large
# photographs, alternating) into an output folder, beside vips (thumbnail to
# 1600, sharpen, saved in one pass at the quality our size search found for
# the photograph, read from a probe run's file as the main road's script
# takes it) and mogrify (-resize 1600x1600 -sharpen 0x1
# -define jpeg:extent=300kb). Each runs plainly (ours: one process with its
# routines on every core and the next picture read ahead, also without the
# read-ahead; vips: one picture after the other; mogrify: one command for
# all) and with one process per core (xargs -P, the pictures shared out;
# ours then on one thread each). Prints pictures per second, the ratios
# against our plain run (medians of each run's ratios, the runs
# interleaved) and whether every file kept within the size.
#   bench/batch_recipe.sh    RUNS=n (default 3), BUILD=dir (default build), KB=n (default 300), COPIES=n (default 40)
#                            TMPDIR=/dev/shm: the files written where the save's fsync costs nothing
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
testdata=$(realpath "$testdata")
cmake --build "$build" --target trovisk_batch_recipe >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$build" "$tmp" "${RUNS:-3}" "${KB:-300}" "${COPIES:-40}" \
  "$testdata/exif-samples/large/phone_4032x3024.jpg" "$testdata/exif-samples/large/iphone_hdr_NO.jpg" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time
build, tmp = sys.argv[1], sys.argv[2]
runs, kb, copies = (int(v) for v in sys.argv[3:6])
sources = sys.argv[6:]
cores = len(os.sched_getaffinity(0))
tool = os.path.abspath(f"{build}/bench/trovisk_batch_recipe")
# The model's settings go to a folder of the run's own.
env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
           XDG_CACHE_HOME=f"{tmp}/cache")

# The pictures, alternating between the two photographs.
os.makedirs(f"{tmp}/in")
pictures = []
for i in range(copies):
    src = sources[i % len(sources)]
    name = f"{tmp}/in/p{i:02d}_{os.path.splitext(os.path.basename(src))[0]}.jpg"
    shutil.copyfile(src, name)
    pictures.append(name)


def quality_found():
    """The qualities our size search found for the sharpened photographs, read from the files of a probe run
    (as the main road's script takes its search's quality for vips' single pass)."""
    subprocess.run([tool, f"{tmp}/probe", str(kb)] + sources, env=env, check=True, capture_output=True)
    found = {}
    for s in sources:
        stem = os.path.splitext(os.path.basename(s))[0]
        found[stem] = int(subprocess.run(["identify", "-format", "%Q", f"{tmp}/probe/{stem}.jpg"], check=True,
                                         capture_output=True, text=True).stdout)
    return found


quality = quality_found()
q_of = lambda p: next(q for stem, q in quality.items() if p.endswith(stem + ".jpg"))

# Each entry: a name and, for an output folder, the commands that fill it.
def ours(out, extra=None):
    return [([tool, out, str(kb)] + pictures, extra or {})]


def ours_per_core(out):
    share = -(-len(pictures) // cores)
    return [(f"printf '%s\\n' {' '.join(pictures)} | xargs -P{cores} -n{share} {tool} {out} {kb}",
             {"TROVISK_THREADS": "1"})]


def vips_one(p, out):
    stem = os.path.basename(p)
    return (f"vips thumbnail {p} {out}/{stem}.v 1600 && vips sharpen {out}/{stem}.v "
            f"'{out}/{stem}[Q={q_of(p)}]' && rm {out}/{stem}.v")


def vips_plain(out):
    return [(" && ".join(vips_one(p, out) for p in pictures), {})]


def vips_per_core(out):
    # One line a picture: its name and quality.
    lines = "\n".join(f"{p} {q_of(p)}" for p in pictures)
    return [(f"printf '{lines}\\n' | xargs -P{cores} -L1 sh -c 'vips thumbnail $0 {out}/$(basename $0).v 1600 && "
             f"vips sharpen {out}/$(basename $0).v \"{out}/$(basename $0)[Q=$1]\" && rm {out}/$(basename $0).v'", {})]


mogrify = ["mogrify", "-resize", "1600x1600", "-sharpen", "0x1", "-define", f"jpeg:extent={kb}kb"]


def mogrify_plain(out):
    return [(mogrify + ["-path", out] + pictures, {})]


def mogrify_per_core(out):
    share = -(-len(pictures) // cores)
    return [(f"printf '%s\\n' {' '.join(pictures)} | xargs -P{cores} -n{share} {' '.join(mogrify)} -path {out}", {})]


tools = [
    ("trovisk batch", lambda o: ours(o)),
    ("trovisk, no read-ahead", lambda o: ours(o, {"TROVISK_READ_AHEAD": "0"})),
    (f"trovisk x{cores}, 1 thread", ours_per_core),
    ("vips", vips_plain),
    (f"vips x{cores}", vips_per_core),
    ("mogrify", mogrify_plain),
    (f"mogrify x{cores}", mogrify_per_core),
]

rates = {n: [] for n, _ in tools}
within = {n: True for n, _ in tools}
print(f"{cores} cores; {copies} pictures; {runs} interleaved runs; our qualities "
      f"{', '.join(f'{k} {v}' for k, v in quality.items())}; load at start {os.getloadavg()[0]:.1f}")
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    for n, make in tools:
        out = f"{tmp}/out"
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        t0 = time.perf_counter()
        for cmd, extra in make(out):
            subprocess.run(cmd, shell=isinstance(cmd, str), check=True, env=dict(env, **extra),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        rates[n].append(copies / (time.perf_counter() - t0))
        written = glob.glob(f"{out}/*.jpg")
        if len(written) != copies:
            raise RuntimeError(f"{n} wrote {len(written)} files")
        within[n] = within[n] and all(os.path.getsize(f) <= kb * 1024 for f in written)

print(f"load at the end {os.getloadavg()[0]:.1f}")
print(f"{'tool':26} {'pictures/s':>11} {'tool/ours':>10} {'all within ' + str(kb) + ' KB':>16}")
base = rates["trovisk batch"]
for n, _ in tools:
    ratio = statistics.median(x / o for x, o in zip(rates[n], base))
    print(f"{n:26} {statistics.median(rates[n]):11.2f} {ratio:9.2f}x {'yes' if within[n] else 'no':>16}")
PY
