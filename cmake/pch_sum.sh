#!/bin/sh
# Launcher of the compiler that makes a clang precompiled header:
#   pch_sum.sh <clone's root> <compiler> <arguments>...
# Runs the compiler, then writes <pch>.sum beside the header it made. clang's
# precompiled header holds the absolute paths of this clone, so ccache, which
# hashes it into the key of every unit built on it, would miss those units in
# a clone in another folder; with pch_external_checksum it hashes the .sum
# instead. The sum is taken over what makes the header: its command line and
# every file it read (named from the dependency file, the clone's own paths
# relative to its root), and the compiler's version. Anything that goes wrong
# leaves no sum, and ccache hashes the header itself (a miss, never a wrong hit).
# The header is not cached itself: one served from another clone would name
# that clone's files.
set -eu
root=$1
shift

out=""
dep=""
prev=""
for arg in "$@"; do
  case $prev in
    -o) out=$arg ;;
    -MF) dep=$arg ;;
  esac
  prev=$arg
done
case $out in
  *.pch) ;;
  *) exec "$@" ;;
esac
# The old sum goes first: a failed compile leaves none behind.
rm -f "$out.sum"
"$@"
[ -n "$dep" ] && [ -f "$dep" ] || exit 0

tmp="$out.sum.tmp"
trap 'rm -f "$tmp" "$tmp.in"' EXIT
{
  printf '%s\n' "$@"
  "$1" --version
  # The dependency file's names, one a line: the target before the colon
  # dropped, line continuations joined. No name holds a blank.
  sed -e '1s/^[^:]*://' -e 's/\\$//' "$dep" | tr ' \t' '\n\n' | sed '/^$/d' |
    while IFS= read -r file; do
      sha256sum "$file" || echo "unreadable $file"
    done
} > "$tmp.in"
grep -q '^unreadable ' "$tmp.in" && exit 0
# The clone's root as a word of its own, whatever folder it was cloned into.
sed "s|$root/|./|g; s|$root\$|.|" "$tmp.in" | sha256sum | cut -d' ' -f1 > "$tmp"
mv "$tmp" "$out.sum"
