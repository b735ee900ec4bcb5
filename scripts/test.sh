#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Kivaro twice, checks the layers and runs
# every test:
#   1. a normal build, the layer check (no folder includes a header of a
#      higher layer, no library calls a function only a higher one defines),
#      and all tests (the gui ones under Xvfb);
#   2. the full data library built from the fetched open data and checked
#      (label "data"; scripts/fetch-data.sh installs and fetches the sources;
#      the GTK walker runs a bounded walk on it too), then installed into a
#      temporary prefix and packaged (label "install");
#   3. an AddressSanitizer + UndefinedBehaviorSanitizer build with the tests
#      that are neither gui nor data; the build itself runs in the background
#      at the lowest priority from the end of step 1 on, on the processor
#      time the tests of steps 1 and 2 leave idle.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh test

TMP=$(mktemp -d)
servers=()
sanitizer_build=""
trap 'kill "${servers[@]}" 2>/dev/null || true
      [ -z "$sanitizer_build" ] || kill -- "-$sanitizer_build" 2>/dev/null || true
      rm -rf "$TMP"' EXIT
export HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" \
       XDG_STATE_HOME="$TMP/state" XDG_CACHE_HOME="$TMP/cache" XDG_RUNTIME_DIR="$TMP/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# A compiler cache of this run's own, filled by the normal build: the install
# test builds the program again from a copy of the sources in another
# folder (to compare the bytes), and takes from it the objects whose
# compiler input is the same there.  Its base folder is the sources': the
# compiler gets paths relative to the build folder (which the build maps as
# it maps absolute ones), the same in both folders; an object whose input
# still differs (a path on its command line) is compiled again, not copied.
export CCACHE_DIR="$TMP/ccache" CCACHE_CONFIGPATH="$TMP/ccache.conf" CCACHE_BASEDIR="$ROOT"
: > "$CCACHE_CONFIGPATH"

build() {  # dir, target, optimisation flags, extra cmake args...
  local dir=$1 target=$2 flags=$3; shift 3
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "$target"
}

echo "== normal build"
# The run command's optimisation and NDEBUG: a fault that shows only in the
# program users run fails here; the sanitizer build below keeps assertions.
build build/test all "-O2 -DNDEBUG" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
echo "== layer check"
python3 scripts/check-layers.py --libs build/test

# The sanitizer build (step 3) needs nothing but the normal build's test
# objects.  The full data build, the tests that run alone and the packaging
# keep one processor while the other waits, and GUI tests wait on their
# windows: at the lowest priority it takes that time and little else.  In a
# process group of its own, so that the exit trap ends all of it; its output
# is shown at its step.
set -m  # (a process group of its own)
( renice -n 19 -p "$BASHPID" >/dev/null
  build build/asan kv_tests "-O1 -g1" -DKV_SANITIZE=ON -DKV_BUILD_GTK=OFF -DKV_TEST_OBJECTS_FROM="$ROOT/build/test"
) </dev/null >"$TMP/sanitizer-build.log" 2>&1 &
sanitizer_build=$!
set +m
echo "== normal tests"
# One Xvfb per parallel slot, named to CTest as the resource "displays": each
# GUI test takes one (cmake/display-run.sh), so they run beside the rest.
displays=()
for ((i = 0; i < JOBS; i++)); do
  mkfifo "$TMP/display$i"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$TMP/display$i" 2>"$TMP/display$i.log" &
  servers+=($!)
  read -r -t 60 number <"$TMP/display$i" || { cat "$TMP/display$i.log" >&2; exit 1; }
  displays+=("{\"id\": \"$number\", \"slots\": 1}")
done
(IFS=,; printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [%s]}]}\n' "${displays[*]}") \
  >"$TMP/displays.json"
xvfb-run -a ctest --test-dir build/test --output-on-failure -j "$JOBS" -LE 'data|install' \
  --resource-spec-file "$TMP/displays.json"
kill "${servers[@]}"
wait "${servers[@]}" 2>/dev/null || true
servers=()

echo "== full data build"
bash scripts/fetch-data.sh build/sources
# The independent reading the pinyin copy's data test compares with.
bash scripts/fetch-bench-peers.sh build/bench-peers
# The install test also installs the Debian package on this machine and
# removes it again (root only; it leaves an installed kivaro package alone).
KV_TEST_SYSTEM_PACKAGE=1 xvfb-run -a ctest --test-dir build/test --output-on-failure -j "$JOBS" -L 'data|install'

echo "== sanitizer build"
# The same grouped test programs, with every library instrumented; only the
# test programs and what they run are built (kv_tests), not the program or
# the tools of the data build.  The test code itself is built plain and
# unoptimised in both builds, so the test programs here link the normal
# build's test objects instead of compiling them again.  (It started in the
# background after the layer check; its output is shown once it has ended.)
status=0 waited=$SECONDS
wait "$sanitizer_build" || status=$?
sanitizer_build=""
cat "$TMP/sanitizer-build.log"
echo "(the sanitizer build ended $((SECONDS - waited)) s after the data tests)"
[ "$status" = 0 ] || { echo "the sanitizer build failed (status $status)" >&2; exit 1; }
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" -LE 'gui|data|install'
