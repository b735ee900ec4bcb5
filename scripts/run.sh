#!/usr/bin/env bash
# Installs what is missing, builds Kivaro and starts it.  A second start with
# nothing changed takes a few seconds: one package query, no configure step
# (ninja runs CMake again by itself when a CMake file or a globbed folder
# changed), a build with nothing to do, and the sources checked by size and
# time stamp.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ ! -f build/run/build.ninja ] || [ ! -f build/run/CMakeCache.txt ]; then
  cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Only the program, the data build and the library's generated files: the
# tests and the other tools are left to scripts/test.sh.
cmake --build build/run -j "$(nproc)" --target kivaro kvdatabuild datalib
# The dictionaries are built from open data on the first run, and again only
# when their sources, the project's tables, ICU or the builder change.
bash scripts/fetch-data.sh build/sources
build/run/tools/kvdatabuild --sources build/sources --manifest data/sources.manifest \
  --project data/dict --library build/run/KivaroTushuguan --work build/run/databuild --if-changed
exec build/run/shell/kivaro "$@"
