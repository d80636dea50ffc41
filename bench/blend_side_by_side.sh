#!/usr/bin/env bash
# Times the blends on a 12-megapixel photograph as whole commands on the same
# decoded pictures (binary PPM in and out), side by side in one run: a screen
# blend at opacity 200 of the photograph and its mirror image (ours into a new
# bitmap and into the photograph itself) against ImageMagick's and libvips'
# screen composite; the multiply gradient (ours paints the gradient itself; the
# other tools get the same gradient as a picture) against their multiply
# composite; and a 30-pixel drop shadow against ImageMagick's -shadow as an
# anchor. Prints times, our operation alone, and the ratios.
#   bench/blend_side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
picture=${1:-../shared/testdata/exif-samples/large/phone_4032x3024.jpg}
runs=${RUNS:-7}
cmake --build "$build" --target trovisk_blend >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
djpeg -pnm "$picture" >"$tmp/a.ppm"
convert "$tmp/a.ppm" -flop "$tmp/b.ppm"
read -r w h < <(head -c 64 "$tmp/a.ppm" | sed -n 2p)
"$build/bench/trovisk_blend" gradient-picture "$w" "$h" "$tmp/gradient.ppm"

/usr/bin/python3 - "$build" "$tmp" "$runs" <<'PY'
import subprocess, sys, time, statistics
build, tmp, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
ours = f"{build}/bench/trovisk_blend"
a, b, g = f"{tmp}/a.ppm", f"{tmp}/b.ppm", f"{tmp}/gradient.ppm"
tools = [
    ("screen", "trovisk (bitmap)", [ours, "screen", a, b, f"{tmp}/o1.ppm", "200"]),
    ("screen", "trovisk (in place)", [ours, "screen-into", a, b, f"{tmp}/o2.ppm", "200"]),
    ("screen", "ImageMagick", ["convert", a, b, "-compose", "Screen", "-composite", f"{tmp}/i1.ppm"]),
    ("screen", "libvips", ["vips", "composite2", a, b, f"{tmp}/v1.ppm", "screen"]),
    ("multiply", "trovisk", [ours, "gradient", a, f"{tmp}/o3.ppm"]),
    ("multiply", "ImageMagick", ["convert", a, g, "-compose", "Multiply", "-composite", f"{tmp}/i2.ppm"]),
    ("multiply", "libvips", ["vips", "composite2", a, g, f"{tmp}/v2.ppm", "multiply"]),
    ("shadow", "trovisk", [ours, "shadow", a, f"{tmp}/o4.ppm", "30"]),
    ("shadow", "ImageMagick", ["convert", a, "(", "+clone", "-background", "black", "-shadow", "100x10+30+30", ")",
                               "+swap", "-background", "white", "-layers", "merge", "+repage", f"{tmp}/i3.ppm"]),
]
times, inner = {}, {}
for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
    for task, name, cmd in tools:
        t0 = time.perf_counter()
        r = subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        times.setdefault((task, name), []).append(time.perf_counter() - t0)
        if cmd[0] == ours:
            inner.setdefault((task, name), []).append(float(r.stderr.split()[0]))
with open(a, "rb") as f:
    w, h = [int(v) for v in f.read(64).split()[1:3]]
print(f"{w}x{h}, whole command (PPM in and out), {runs} runs interleaved")
print(f"{'task':9} {'tool':20} {'best ms':>9} {'median ms':>10} {'operation alone, median ms':>27}")
for task, name, _ in tools:
    t = times[(task, name)]
    op = f"{statistics.median(inner[(task, name)]):27.1f}" if (task, name) in inner else ""
    print(f"{task:9} {name:20} {min(t) * 1000:9.1f} {statistics.median(t) * 1000:10.1f} {op}")
def ratio(task, other, mine):
    o, m = times[(task, other)], times[(task, mine)]
    print(f"{task:9} {other} / {mine}: best {min(o) / min(m):.2f}x, median {statistics.median(o) / statistics.median(m):.2f}x")
for mine in ("trovisk (bitmap)", "trovisk (in place)"):
    for other in ("ImageMagick", "libvips"):
        ratio("screen", other, mine)
for other in ("ImageMagick", "libvips"):
    ratio("multiply", other, "trovisk")
ratio("shadow", "ImageMagick", "trovisk")
PY
