#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Kivaro and starts it.  A second start with
# nothing changed takes a few seconds: one package query, no configure step
# (ninja runs CMake again by itself when a CMake file or a globbed folder
# changed), a build with nothing to do, and the sources checked by size and
# time stamp.  Each step says what it does; JOBS (when set) is the number of
# compile jobs, else every processor.  When Kivaro already runs in this
# desktop session, the files go to it, and this says so.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "run.sh: $*"; }
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
if [ ! -f build/run/build.ninja ] || [ ! -f build/run/CMakeCache.txt ]; then
  say "configuring the build in build/run (once; CMake looks for the compiler and the libraries)"
  cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Only the program, the data build and the library's generated files: the
# tests and the other tools are left to scripts/test.sh.
say "building the program, the data builder and the library's tables with $jobs jobs"
cmake --build build/run -j "$jobs" --target kivaro kvdatabuild datalib
# The dictionaries are built from open data on the first run, and again only
# when their sources, the project's tables, ICU or the builder change.
say "checking the open data in build/sources (fetched on the first run)"
bash scripts/fetch-data.sh build/sources
say "building the dictionaries from the open data when they are not up to date (a few minutes the first time)"
build/run/tools/kvdatabuild --sources build/sources --manifest data/sources.manifest \
  --project data/dict --library build/run/KivaroTushuguan --work build/run/databuild --if-changed
# One Kivaro per desktop session: a start while one runs hands it the files
# and ends at once, with no window of its own.
if command -v gdbus >/dev/null &&
   gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
     --method org.freedesktop.DBus.NameHasOwner org.kivaro.Kivaro 2>/dev/null | grep -q true; then
  if [ $# -gt 0 ]; then
    say "Kivaro already runs in this session: $* handed to it, which opens them in its own windows"
  else
    say "Kivaro already runs in this session: it is asked for a window; no new program starts"
  fi
  say "(quit it first to start the program just built)"
fi
say "starting build/run/shell/kivaro $*"
exec build/run/shell/kivaro "$@"
