#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a GUI test program (the launcher of the *_gui_tests programs, see
# kv_add_tests_in) on an X display of its own, so that GUI tests run side by
# side without sharing a pointer, a keyboard focus or a clipboard:
#  - listing the cases needs no display;
#  - under `ctest --resource-spec-file` (scripts/test.sh starts one Xvfb per
#    parallel slot and names them as the resource "displays"), the display
#    CTest gave this test;
#  - otherwise an Xvfb started for this test alone and stopped after it.
set -u
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
if [[ "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" =~ id:([0-9]+) ]]; then
  export DISPLAY=":${BASH_REMATCH[1]}"
  exec "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kivaro-display.XXXXXX") || exit 1
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$dir"; exit 143' TERM INT HUP
number=""
# The server writes its display number once it accepts clients; a server
# that ends first closes the pipe and leaves the number empty.
read -r -t 60 number <"$dir/number"
if [ -z "$number" ]; then
  echo "display-run: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  kill "$server" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
