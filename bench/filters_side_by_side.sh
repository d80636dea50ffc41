#!/usr/bin/env bash
# Times the convolutions (the 3 x 3 blur preset, a 7 x 7 binomial kernel and a
# 7 x 7 box whose divisor 49 takes the floating division) and the automatic
# levels on a 12-megapixel photograph, as whole commands on the same decoded
# picture (binary PPM in, PPM out): ours, ImageMagick's -convolve with the same
# kernels and -auto-level, libvips' conv with the same matrices (integer
# precision) and hist_norm, in one run, and prints the ratios. The sharpen
# rows time the main window's sharpen step (the effect processor's Sharpen at
# 30, whose kernel is -1 -2 -1 / -2 33 -2 / -1 -2 -1 over 21) on the
# photograph and on the 1600-pixel picture the main window's resize makes of
# it, against ImageMagick's -convolve and libvips' conv with that kernel and
# vips sharpen. Then the filters alone through Google Benchmark.
#   bench/filters_side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" "${1:-}" trovisk_filter trovisk_bench trovisk_sharpen
tool="$build/bench/trovisk_filter"
# The effect processor's settings and data go into the temporary folder.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
sharpen="$build/bench/trovisk_sharpen"
"$sharpen" --resize "$tmp/in.ppm" "$tmp/in1600.ppm" 1600
printf '3 3 21 0\n-1 -2 -1\n-2 33 -2\n-1 -2 -1\n' >"$tmp/sharpen.mat"
for k in gauss7 box7; do
  "$tool" --kernel "$k" , | tr '\n' ',' | sed 's/,$//' >"$tmp/$k.im"
  { echo "7 7 $([ "$k" = box7 ] && echo 49 || echo 4096) 0"; "$tool" --kernel "$k" ' '; } >"$tmp/$k.mat"
done
printf '3 3 16 0\n1 2 1\n2 4 2\n1 2 1\n' >"$tmp/blur.mat"

/usr/bin/python3 - "$tool" "$tmp" "$runs" "$sharpen" <<'PY'
import sys
sys.path.insert(0, "bench")
import timed_groups
tool, tmp, runs, sharpen = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
src = f"{tmp}/in.ppm"
with open(src, "rb") as f:
    w, h = [int(v) for v in f.read(64).split()[1:3]]
def kernel(name):
    return open(f"{tmp}/{name}.im").read()
def ours(name):
    return [tool, src, f"{tmp}/ours_{name}.ppm", name]
def magick(name, *ops):
    return ["convert", src, *ops, f"{tmp}/im_{name}.ppm"]
def vips_conv(name):
    return ["vips", "conv", src, f"{tmp}/vips_{name}.ppm", f"{tmp}/{name}.mat", "--precision", "integer"]
groups = [
    ("3x3 blur", [("trovisk", ours("blur")),
                  ("ImageMagick", magick("blur", "-define", "convolve:scale=1/16", "-convolve", "1,2,1,2,4,2,1,2,1")),
                  ("libvips", vips_conv("blur"))]),
    ("7x7 binomial", [("trovisk", ours("gauss7")),
                      ("ImageMagick", magick("gauss7", "-define", "convolve:scale=1/4096", "-convolve", kernel("gauss7"))),
                      ("libvips", vips_conv("gauss7"))]),
    ("7x7 box /49", [("trovisk", ours("box7")),
                     ("ImageMagick", magick("box7", "-define", "convolve:scale=1/49", "-convolve", kernel("box7"))),
                     ("libvips", vips_conv("box7"))]),
    ("auto levels", [("trovisk", ours("autolevels")),
                     ("ImageMagick", magick("al", "-auto-level")),
                     ("libvips", ["vips", "hist_norm", src, f"{tmp}/vips_al.ppm"])]),
]
# ImageMagick scales a kernel by its sum (21) by itself.
for label, picture in (("sharpen", src), ("sharpen 1600", f"{tmp}/in1600.ppm")):
    tag = label.replace(" ", "_")
    groups.append((label, [("trovisk", [sharpen, picture, f"{tmp}/ours_{tag}.ppm", "30"]),
                           ("ImageMagick", ["convert", picture, "-convolve", "-1,-2,-1,-2,33,-2,-1,-2,-1",
                                            f"{tmp}/im_{tag}.ppm"]),
                           ("libvips conv", ["vips", "conv", picture, f"{tmp}/vips_{tag}.ppm", f"{tmp}/sharpen.mat",
                                             "--precision", "integer"]),
                           ("vips sharpen", ["vips", "sharpen", picture, f"{tmp}/vsharp_{tag}.ppm"])]))
times = timed_groups.time_groups(groups, runs)
print(f"{w}x{h}, whole command (PPM in and out), {runs} runs")
timed_groups.print_table(groups, times, "filter")
PY
echo
echo "filters alone (decoded picture in memory; argument = threads, 0 = one per core):"
"$build/bench/trovisk_bench" --benchmark_filter='Blur|Gauss|Box|AutoLevels' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_median|^Benchmark|^---"
