#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (fuzz/) with clang and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS] [JOBS]    e.g. scripts/fuzz.sh fuzz_tree 300 2
#   scripts/fuzz.sh --list
#   scripts/fuzz.sh walker [SECONDS]   random command sequences through the
#                                      program (shell/tests/walker_test.cpp)
#   scripts/fuzz.sh gtkwalker [SECONDS]  the same walks through the GTK shell
#                                      under Xvfb (shell/tests/gtk_walker_gui_test.cpp)
# Installs clang and its fuzzer runtime when they are missing.  The build is
# build-fuzz/; findings (crash-*, timeout-*) are written there, new corpus
# entries to build-fuzz/corpus/TARGET (the committed seeds stay untouched).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ "${1:-}" = "--list" ]; then
  ls fuzz/fuzz_*.cpp | xargs -n1 basename | sed 's/\.cpp$//'
  echo walker
  echo gtkwalker
  exit 0
fi
# The walker is a test of the normal build: new seeds until the time is up
# (KV_WALK_SEED, KV_WALK_STEPS as the test reads them).
if [ "${1:-}" = "walker" ]; then
  if [ ! -f build-walker/CMakeCache.txt ]; then
    cmake -S "$ROOT" -B build-walker -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O2 -g1" \
      -DKV_BUILD_GTK=OFF >/dev/null
  fi
  # The walker's cases are in the shell folder's group of headless tests.
  cmake --build build-walker -j "${FUZZ_BUILD_JOBS:-4}" --target shell_tests
  KV_WALK_SECONDS=${2:-60} exec build-walker/shell_tests --gtest_filter='Walker.*'
fi
# The GTK walker: the GUI test group of a GTK build, new seeds until the
# time is up (KV_GTK_WALK_SEED, KV_GTK_WALK_STEPS as the test reads them).
if [ "${1:-}" = "gtkwalker" ]; then
  if [ ! -f build-gtkwalker/CMakeCache.txt ]; then
    cmake -S "$ROOT" -B build-gtkwalker -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O2 -g1" >/dev/null
  fi
  cmake --build build-gtkwalker -j "${FUZZ_BUILD_JOBS:-4}" --target shell_gui_tests
  KV_GTK_WALK_SECONDS=${2:-60} KV_GTK_WALK_STEPS=${KV_GTK_WALK_STEPS:-60} GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
    GSETTINGS_BACKEND=memory exec xvfb-run -a build-gtkwalker/shell_gui_tests \
    --gtest_filter='GtkWalker.RandomCommandSequences*'
fi
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [JOBS]}
seconds=${2:-60}
jobs=${3:-1}

need=()
command -v clang++ >/dev/null || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -g1" -DKV_FUZZ=ON -DKV_BUILD_GTK=OFF >/dev/null
fi
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-4}" --target "$target"

work="build-fuzz/corpus/$target"
mkdir -p "$work"
cd build-fuzz
# The coverage-guided run: new inputs go to the work corpus, the committed
# seeds are read only.
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
./fuzz/"$target" -max_total_time="$seconds" "${parallel[@]}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "corpus/$target" "$ROOT/fuzz/corpus/$target"
