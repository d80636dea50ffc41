#!/usr/bin/env bash
# Times the gaussian blur at radius 2 and 10 and an sRGB to Adobe RGB
# conversion of a 12-megapixel photograph as whole commands on the same
# decoded picture (binary PPM in, PPM out): ours, ImageMagick's -blur and
# -gaussian-blur and libvips' gaussblur with a gaussian of the same spread
# (the kernels differ: anchors only), ImageMagick's -profile A -profile B and
# libvips' icc_transform with the same two profiles (those of the camera
# samples), in one run, and prints the ratios. Then the blur alone through
# Google Benchmark.
#   bench/blur_profile_side_by_side.sh [picture.jpg]    RUNS=n (default 7), BUILD=dir (default build)
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" "${1:-}" trovisk_filter trovisk_bench
tool="$build/bench/trovisk_filter"
exiftool -icc_profile -b "$testdata/exif-samples/camera/Canon_40D.jpg" >"$tmp/srgb.icc"
exiftool -icc_profile -b "$testdata/exiftool/ExifTool.jpg" >"$tmp/adobe.icc"

/usr/bin/python3 - "$tool" "$tmp" "$runs" <<'PY'
import sys
sys.path.insert(0, "bench")
import timed_groups
tool, tmp, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
src = f"{tmp}/in.ppm"
srgb, adobe = f"{tmp}/srgb.icc", f"{tmp}/adobe.icc"
with open(src, "rb") as f:
    w, h = [int(v) for v in f.read(64).split()[1:3]]
# Our weights Q - |i| over i = -R..R have the spread sigma = sqrt(R (R + 2) / 6):
# 1.15 for radius 2, 4.47 for radius 10; ImageMagick gets the same reach.
def blur(radius, sigma):
    s = f"{sigma:.2f}"
    return [("trovisk", [tool, src, f"{tmp}/ours_b{radius}.ppm", f"gblur{radius}"]),
            ("IM -blur", ["convert", src, "-blur", f"{radius}x{s}", f"{tmp}/im_b{radius}.ppm"]),
            ("IM -gaussian", ["convert", src, "-gaussian-blur", f"{radius}x{s}", f"{tmp}/img_b{radius}.ppm"]),
            ("libvips", ["vips", "gaussblur", src, f"{tmp}/vips_b{radius}.ppm", s])]
groups = [
    ("blur r2", blur(2, (2 * 4 / 6) ** 0.5)),
    ("blur r10", blur(10, (10 * 12 / 6) ** 0.5)),
    ("sRGB>AdobeRGB", [
        ("trovisk", [tool, src, f"{tmp}/ours_icc.ppm", "icc", "0", srgb, adobe]),
        ("IM -profile", ["convert", src, "-intent", "Perceptual", "-profile", srgb, "-profile", adobe,
                         f"{tmp}/im_icc.ppm"]),
        ("libvips", ["vips", "icc_transform", src, f"{tmp}/vips_icc.ppm", adobe, "--input-profile", srgb,
                     "--intent", "perceptual"])]),
]
times = timed_groups.time_groups(groups, runs)
print(f"{w}x{h}, whole command (PPM in and out), {runs} runs")
timed_groups.print_table(groups, times, "operation")
PY
echo
echo "blur alone (decoded picture in memory; argument = threads, 0 = one per core):"
"$build/bench/trovisk_bench" --benchmark_filter='GaussianBlur' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_median|^Benchmark|^---"
