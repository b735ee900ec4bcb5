#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tree tools on a tree whose first leaf's right link points at itself,
# and on the looping files kept with the engine's tests: each stops with the
# damage report instead of walking for ever.
#   looping_tree.sh KVTREE KVDUMP WORKDIR
set -u
kvtree=$1 kvdump=$2 dir=$3
mkdir -p "$dir"
tree="$dir/cidian.kivarotree"
rm -f "$tree"
for i in $(seq 1000 1199); do printf 'key%s\t%s\n' "$i" "$i"; done | "$kvtree" build "$tree" 128 >/dev/null || exit 1
# Control record: block size in bytes 0-1, first leaf in bytes 6-7 (big-endian).
first=$(od -An -tu1 -j6 -N2 "$tree" | awk '{print $1 * 256 + $2}')
dd if="$tree" of="$tree" bs=1 skip=6 seek=$((first * 128 + 4)) count=2 conv=notrunc status=none

fail=0
check() {
  for tool in "$kvdump - $tree" "$kvtree dump $tree"; do
    out=$(timeout 60 $tool 2>&1 >/dev/null)
    rc=$?
    if [ $rc -ne 1 ] || ! grep -q "node in tree is corrupted" <<<"$out"; then
      echo "FAIL: $1: $tool exited $rc: $out"
      fail=1
    fi
  done
}
check "first leaf linked to itself"
# The damaged files kept beside the engine's tests: links that lead round.
for fixture in "$(dirname "$0")"/../../storage/tests/data/looping_*.kivarotree; do
  cp "$fixture" "$tree"
  check "$(basename "$fixture")"
done
rm -f "$tree"
exit $fail
