#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ARCHITECTURE.md names each function where the code defines it
# (scripts/check-architecture.py), and the check finds the faults it is for:
# on a small tree of its own, a function placed in the wrong file (alone, in
# a chain, in a parenthesised list, in one of the lists an arrow joins, by
# "(all in ...)"), a name defined nowhere, and a file that is not there fail
# it; true placements of each form, types and library calls pass.
#   check_architecture.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
check=$src/scripts/check-architecture.py
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== the project's map"
python3 "$check" --root "$src" || fail "ARCHITECTURE.md names functions where the code does not define them"

rm -rf "$work"
mkdir -p "$work/core" "$work/windows/tests"
cat > "$work/core/ch_a.cpp" <<'EOF'
namespace {

int Helper(int x) { return x; }

}  // namespace

struct Record {
  int n;
};

int AlphaStart(const char *name,
               int flags) {
  return Helper(flags);
}
EOF
cat > "$work/windows/ch_b.cpp" <<'EOF'
int AlphaStart(const char *name, int flags);  // a declaration is no definition
void BetaDraw() {}
static void GammaPaint() {}
EOF
# A test's definition does not count.
echo 'void OnlyInATest() {}' > "$work/windows/tests/ch_b_test.cpp"

good='`AlphaStart` (`core/ch_a.cpp`) → `BetaDraw` and `GammaPaint` (`windows/ch_b.cpp`); the
record `Record`, `Helper`, a call `AlphaStart(name, 0)`, the library'"'"'s `gtk_main` and
`KV_OK`; (`core/ch_a.cpp`, `AlphaStart`); (`BetaDraw`, `GammaPaint`, `windows/ch_b.cpp`);
`Helper` in `core/ch_a.cpp`.  A start (`AlphaStart`, `core/ch_a.cpp`, →
`BetaDraw`, `windows/ch_b.cpp`) draws.  Painting (`GammaPaint`) follows
`BetaDraw` (all in `windows/ch_b.cpp`).'
printf '%s\n' "$good" > "$work/ARCHITECTURE.md"
python3 "$check" --root "$work" > "$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "a true map failed"; }

# Each wrong map, and the fault the check must name.
cases=(
  '`BetaDraw` (`core/ch_a.cpp`)'
  '`BetaDraw` is not defined in `core/ch_a.cpp` but in `windows/ch_b.cpp`'

  '`AlphaStart` → `BetaDraw` (`windows/ch_b.cpp`)'
  '`AlphaStart` is not defined in `windows/ch_b.cpp` but in `core/ch_a.cpp`'

  '`BetaDraw` and `AlphaStart` in `windows/ch_b.cpp`'
  '`AlphaStart` is not defined in `windows/ch_b.cpp` but in `core/ch_a.cpp`'

  '(`windows/ch_b.cpp`, `BetaDraw`, `Helper`)'
  '`Helper` is not defined in `windows/ch_b.cpp` but in `core/ch_a.cpp`'

  '(`AlphaStart`, `core/ch_a.cpp`), then `DeltaGone`'
  '`DeltaGone` is defined nowhere in the code'

  'a test'"'"'s `OnlyInATest` (`windows/tests/ch_b_test.cpp`)'
  '`windows/tests/ch_b_test.cpp` (named for `OnlyInATest`) is not a source file'

  '`Helper` (`core/ch_gone.cpp`)'
  '`core/ch_gone.cpp` (named for `Helper`) is not a source file'

  'A start (`BetaDraw`, `windows/ch_b.cpp`, → `GammaPaint`, `core/ch_a.cpp`) draws.'
  '`GammaPaint` is not defined in `core/ch_a.cpp` but in `windows/ch_b.cpp`'

  'A start (`AlphaStart`, `windows/ch_b.cpp`, → `BetaDraw`, `windows/ch_b.cpp`) draws.'
  '`AlphaStart` is not defined in `windows/ch_b.cpp` but in `core/ch_a.cpp`'

  'Drawing (`BetaDraw`) then `AlphaStart` (all in `windows/ch_b.cpp`).'
  '`AlphaStart` is not defined in `windows/ch_b.cpp` but in `core/ch_a.cpp`'

  'Drawing (`AlphaStart`); `BetaDraw` and `GammaPaint` (all in `windows/ch_b.cpp`).'
  '`AlphaStart` is not defined in `windows/ch_b.cpp` but in `core/ch_a.cpp`'
)
# The wrong line comes after the true map, a blank line and "A line.".
case_line=$(($(printf '%s\n' "$good" | wc -l) + 3))
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  map=${cases[i]} want=${cases[i + 1]}
  printf '%s\n\nA line.\n%s\n' "$good" "$map" > "$work/ARCHITECTURE.md"
  if python3 "$check" --root "$work" > "$work/out.txt" 2>&1; then
    fail "the map '$map' passed"
  fi
  grep -qF -- "ARCHITECTURE.md:$case_line: $want" "$work/out.txt" || { cat "$work/out.txt"; fail "for '$map', no '$want'"; }
  [ "$(grep -c '^ARCHITECTURE.md:' "$work/out.txt")" = 1 ] || { cat "$work/out.txt"; fail "'$map' gave more than its fault"; }
done
echo "architecture check passed"
