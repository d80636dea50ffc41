# The common start of the side-by-side scripts, sourced after set -euo pipefail:
#   . "$(dirname "$0")/bench_setup.sh" "${1:-}" TARGET...
# goes to the source folder, builds the targets in $build (BUILD, default
# build), decodes the picture (default: the 12-megapixel photograph) to
# $tmp/in.ppm in a private folder removed on exit, and sets $runs (RUNS,
# default 7).
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${BUILD:-build}
testdata=../shared/testdata
[ -d "$testdata" ] || testdata=../../shared/testdata  # from a worktree one level further down
picture=${1:-$testdata/exif-samples/large/phone_4032x3024.jpg}
shift
runs=${RUNS:-7}
cmake --build "$build" --target "$@" >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
djpeg -pnm "$picture" >"$tmp/in.ppm"
