#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source of the project's own names its licence (scripts/check-spdx.py),
# and the check finds a source that does not: on a small tree of its own, a
# file without the line fails it and one with it after a shebang passes.
#   check_spdx.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
check=$src/scripts/check-spdx.py
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== the project's sources"
python3 "$check" "$src" || fail "a source of the project names no licence"

echo "== a tree with one source lacking the line"
rm -rf "$work"
mkdir -p "$work/core" "$work/data" "$work/scripts"
printf '// SPDX-License-Identifier: GPL-3.0-or-later\nint a;\n' > "$work/core/a.cpp"
printf 'int b;\n' > "$work/core/b.h"
printf '#!/bin/sh\n# SPDX-License-Identifier: GPL-3.0-or-later\necho\n' > "$work/scripts/c.sh"
printf 'int d;\n' > "$work/data/d.c"   # data keeps its sources' licences
if out=$(python3 "$check" "$work"); then
  fail "a tree with core/b.h lacking the line passed: $out"
fi
grep -q '^core/b.h:' <<<"$out" || fail "core/b.h not named: $out"
! grep -q 'a.cpp\|c.sh\|d.c' <<<"$out" || fail "a file with the line, or data, named: $out"
echo "ok"
