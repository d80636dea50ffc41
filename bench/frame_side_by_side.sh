#!/usr/bin/env bash
# Times one frame layer on a 1600 x 1200 copy of the 12-megapixel photograph
# as whole commands on the same decoded picture (binary PPM in and out), side
# by side in one run: a 30-pixel solid layer against ImageMagick's -border and
# libvips' embed with a background extend; the same layer with the 2 % drop
# shadow of the built-in designs against ImageMagick's -border followed by its
# -shadow merged on the shadow's background. Prints times, our layer alone,
# and the ratios.
#   bench/frame_side_by_side.sh [picture.jpg]    RUNS=n (default 9), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
picture=${1:-../shared/testdata/exif-samples/large/phone_4032x3024.jpg}
runs=${RUNS:-9}
cmake --build "$build" --target trovisk_frame >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert "$picture" -resize '1600x1200!' "$tmp/a.ppm"

/usr/bin/python3 - "$build" "$tmp" "$runs" <<'PY'
import subprocess, sys, time, statistics
build, tmp, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
ours = f"{build}/bench/trovisk_frame"
a = f"{tmp}/a.ppm"
with open(a, "rb") as f:
    w, h = [int(v) for v in f.read(64).split()[1:3]]
tools = [
    ("solid", "trovisk", [ours, "solid", a, f"{tmp}/o1.ppm"]),
    ("solid", "ImageMagick", ["convert", a, "-bordercolor", "#808080", "-border", "30", f"{tmp}/i1.ppm"]),
    ("solid", "libvips", ["vips", "embed", a, f"{tmp}/v1.ppm", "30", "30", str(w + 60), str(h + 60),
                          "--extend", "background", "--background", "128 128 128"]),
    ("shadow", "trovisk", [ours, "shadow", a, f"{tmp}/o2.ppm"]),
    ("shadow", "ImageMagick", ["convert", a, "-bordercolor", "#808080", "-border", "30", "(", "+clone",
                               "-background", "#808080", "-shadow", "100x8+24+24", ")", "+swap",
                               "-background", "#E8E8E8", "-layers", "merge", "+repage", f"{tmp}/i2.ppm"]),
]
times, inner = {}, {}
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    for task, name, cmd in tools:
        t0 = time.perf_counter()
        r = subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        times.setdefault((task, name), []).append(time.perf_counter() - t0)
        if cmd[0] == ours:
            inner.setdefault((task, name), []).append(float(r.stderr.split()[0]))
def dims(file):  # of a PPM, whose header may hold comments
    with open(file, "rb") as f:
        words = [v for line in f.read(256).split(b"\n")[:4] if not line.startswith(b"#") for v in line.split()]
    return "x".join(v.decode() for v in words[1:3])
print(f"{w}x{h}, whole command (PPM in and out), {runs} runs interleaved")
print(f"{'task':7} {'tool':12} {'result':>10} {'best ms':>9} {'median ms':>10} {'layer alone, median ms':>23}")
for task, name, cmd in tools:
    t = times[(task, name)]
    op = f"{statistics.median(inner[(task, name)]):23.1f}" if (task, name) in inner else ""
    print(f"{task:7} {name:12} {dims(cmd[-1] if cmd[0] != 'vips' else cmd[3]):>10} {min(t) * 1000:9.1f} "
          f"{statistics.median(t) * 1000:10.1f} {op}")
def ratio(task, other):
    o, m = times[(task, other)], times[(task, "trovisk")]
    print(f"{task:7} {other} / trovisk: best {min(o) / min(m):.2f}x, median {statistics.median(o) / statistics.median(m):.2f}x")
ratio("solid", "ImageMagick")
ratio("solid", "libvips")
ratio("shadow", "ImageMagick")
PY
