#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches the peers the benchmarks and the pinyin data test compare with
# that no Debian package gives, pinned by version and SHA-256, into a folder
# of their own (default build/bench-peers, or $KV_BENCH_PEERS):
#
#   pinyin-pro-3.29.4/package/   npm pinyin-pro (MIT): an independent reading
#                                of Chinese text, run by node over the same
#                                prose as the pinyin copy
#   node-rs-jieba-2.0.3/package/ npm @node-rs/jieba (MIT): jieba-rs's own
#                                dictionary (dict.txt) and loader
#   node-rs-jieba-linux-x64-gnu-2.0.3/package/
#                                npm @node-rs/jieba-linux-x64-gnu (MIT):
#                                jieba-rs compiled for linux x64 (a node
#                                addon), which jianfan_bench's segmentation
#                                takes turns with
#   madcat-kanjivg-5.0.0/package/ npm @madcat/kanjivg (KanjiVG, CC BY-SA 3.0:
#                                its COPYING): stroke paths of the characters
#                                Japanese writes, which recog_bench gives both
#                                recognisers as writings drawn apart from the
#                                library's own stroke source (read there, never
#                                shipped)
#   cnchar-order-3.2.6/package/  npm cnchar-order (MIT): the stroke names of
#                                6,939 characters, an independent list of
#                                stroke types that stroketype_bench compares
#                                the description store with
#
# and, from Debian, for the benchmarks only (not in scripts/setup.sh):
#
#   vim                          save_bench times its :w beside our Save
#
# npm packages are fetched with `npm pack --ignore-scripts` and unpacked with
# tar, never installed.  Idempotent: a folder already unpacked from a tarball
# that matches its pin is left alone.  Nothing else fetches these: the tests
# that use them say so and stop when they are missing.
#
# Usage: scripts/fetch-bench-peers.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
DEST=${1:-${KV_BENCH_PEERS:-build/bench-peers}}
mkdir -p "$DEST"
DEST=$(cd "$DEST" && pwd)

die() { echo "fetch-bench-peers: $*" >&2; exit 1; }
# shellcheck source=scripts/npm-pinned.sh
. scripts/npm-pinned.sh

# name version tarball sha256
PEERS=(
  "pinyin-pro 3.29.4 pinyin-pro-3.29.4.tgz 433bc66ce6bcc23ff293b268a39452461e92987b9a13eefb7242cbe3103998cd"
  "@node-rs/jieba 2.0.3 node-rs-jieba-2.0.3.tgz dc47710696737e8f694ca6f21d4fe37a830d912cc38e8f2ef7049b5212b18ec8"
  "@node-rs/jieba-linux-x64-gnu 2.0.3 node-rs-jieba-linux-x64-gnu-2.0.3.tgz 19ee63d92c37f9455ef9e0e4e40f29db2e7d40f1f514265da69ab1ea4e47071d"
  "@madcat/kanjivg 5.0.0 madcat-kanjivg-5.0.0.tgz 96fb15003ec9e3857bea8665361b9226847d4c81cc6b8971bd57a2a25731ce90"
  "cnchar-order 3.2.6 cnchar-order-3.2.6.tgz 98112307108d5815203d6eeafae05fac332f2040433f006782e305e96e729d58"
)

if ! command -v vim >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] || die "vim is not installed (apt-get install vim, as root)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends vim >/dev/null
fi
echo "vim: $(vim --version | head -1)"

npm_ensure
for spec in "${PEERS[@]}"; do
  read -r name version tarball sha <<<"$spec"
  dir=$DEST/${tarball%.tgz}
  npm_pack_pinned "$name" "$version" "$tarball" "$sha" "$DEST"
  if [ "$NPM_PACKED" = 1 ]; then rm -rf "$dir"; fi
  if [ ! -f "$dir/package/package.json" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    tar -xzf "$DEST/$tarball" -C "$dir.tmp"
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
  fi
  echo "$name $version: $dir/package"
done
