#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds of pinyincopy_bench taking turns: each round runs every build's
# `pinyincopy_bench LIBRARY --time` once, the order turned by one each
# round, and prints their lines under the build's name; then compares each
# build's copies with those of the last build named.
#
#   pinyincopy_turns.sh LIBRARY ROUNDS NAME=BENCH...
#
# (Another build is made in a worktree of its own, the bench's source of
# this tree copied in: its --time mode calls only the copy's commands.)
set -eu
library=$1
rounds=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
n=$#
round=1
while [ "$round" -le "$rounds" ]; do
  echo "round $round (load $(cut -d' ' -f1 /proc/loadavg))"
  k=0
  while [ "$k" -lt "$n" ]; do
    i=$(( (k + round - 1) % n + 1 ))
    eval "spec=\${$i}"
    name=${spec%%=*}
    bench=${spec#*=}
    mkdir -p "$out/$name"
    "$bench" "$library" --time "$out/$name" | sed "s/^/  $name: /"
    k=$((k + 1))
  done
  round=$((round + 1))
done
eval "last=\${$n}"
last=${last%%=*}
for spec in "$@"; do
  name=${spec%%=*}
  [ "$name" = "$last" ] && continue
  for f in "$out/$last"/*.txt; do
    base=$(basename "$f")
    if cmp -s "$f" "$out/$name/$base"; then echo "$name, $base: the same as $last's"
    else echo "$name, $base: differs from $last's"; fi
  done
done
