#!/usr/bin/env bash
# Fetches the peers the benchmarks and the pinyin data test compare with
# that no Debian package gives, pinned by version and SHA-256, into a folder
# of their own (default build/bench-peers, or $KV_BENCH_PEERS):
#
#   pinyin-pro-3.29.4/package/   npm pinyin-pro (MIT): an independent reading
#                                of Chinese text, run by node over the same
#                                prose as the pinyin copy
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

# name version tarball sha256
PEERS=(
  "pinyin-pro 3.29.4 pinyin-pro-3.29.4.tgz 433bc66ce6bcc23ff293b268a39452461e92987b9a13eefb7242cbe3103998cd"
)

# npm (and node with it) as the data fetch installs it: only when missing,
# so a node of the machine's own (another packaging of it) is kept.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
command -v node >/dev/null && command -v npm >/dev/null || die "no node and npm, and apt-get could not install npm"

for spec in "${PEERS[@]}"; do
  read -r name version tarball sha <<<"$spec"
  file=$DEST/$tarball
  dir=$DEST/${tarball%.tgz}
  if [ ! -f "$file" ] || [ "$(sha256sum "$file" | cut -d' ' -f1)" != "$sha" ]; then
    work=$(mktemp -d "$DEST/.pack.XXXXXX")
    (cd "$work" && npm pack --ignore-scripts --silent "$name@$version" >/dev/null)
    [ -f "$work/$tarball" ] || { rm -rf "$work"; die "npm pack $name@$version gave no $tarball"; }
    got=$(sha256sum "$work/$tarball" | cut -d' ' -f1)
    [ "$got" = "$sha" ] || { rm -rf "$work"; die "$tarball: SHA-256 $got, pinned $sha"; }
    mv "$work/$tarball" "$file"
    rm -rf "$work" "$dir"
  fi
  if [ ! -f "$dir/package/package.json" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    tar -xzf "$file" -C "$dir.tmp"
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
  fi
  echo "$name $version: $dir/package"
done
