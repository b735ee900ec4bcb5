#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The run command installs what building and running the program needs and
# nothing only the tests or the benchmarks use; the test command installs
# that and those too.  The packages below are used by tests or benchmarks
# alone (what each is for is in scripts/setup.sh).  And the program's build
# is configured without GoogleTest (CMake told not to find it, as on a
# machine where the run command installed the packages): its targets are
# there, no test is.
#   check_setup.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

TESTS_AND_BENCHES_ONLY=(
  libgtest-dev libgmock-dev googletest ccache git
  xvfb xauth xdotool xclip libxtst-dev poppler-utils
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  dbus dbus-bin dbus-daemon dbus-session-bus-common ibus ibus-gtk3 ibus-libpinyin
  fortunes-zh manpages-ja manpages-zh
  desktop-file-utils appstream xdg-utils libfile-mimeinfo-perl file lintian man-db faketime
  libbenchmark-dev libsqlite3-dev liblmdb-dev libzinnia-dev tegaki-zinnia-simplified-chinese libopencc-dev
)

# What each command asks scripts/setup.sh for.
setup_arguments() {  # script: the arguments it calls setup.sh with
  local line
  line=$(grep -E '^[^#]*scripts/setup\.sh' "$src/scripts/$1") || fail "scripts/$1 does not call scripts/setup.sh"
  [ "$(wc -l <<<"$line")" = 1 ] || fail "scripts/$1 calls scripts/setup.sh more than once: $line"
  sed -E 's/.*scripts\/setup\.sh ?//' <<<"$line"
}
run_arguments=$(setup_arguments run.sh) test_arguments=$(setup_arguments test.sh)
# shellcheck disable=SC2086
run=$(bash "$src/scripts/setup.sh" $run_arguments --list | LC_ALL=C sort -u)
# shellcheck disable=SC2086
tests=$(bash "$src/scripts/setup.sh" $test_arguments --list | LC_ALL=C sort -u)
[ -n "$run" ] && [ -n "$tests" ] || fail "scripts/setup.sh listed nothing"
only=$(printf '%s\n' "${TESTS_AND_BENCHES_ONLY[@]}" | LC_ALL=C sort -u)
wrong=$(LC_ALL=C comm -12 <(echo "$run") <(echo "$only"))
[ -z "$wrong" ] || fail "./scripts/run.sh installs packages only tests or benchmarks use:" $wrong
missing=$(LC_ALL=C comm -23 <(printf '%s\n' "$run" "$only" | LC_ALL=C sort -u) <(echo "$tests"))
[ -z "$missing" ] || fail "./scripts/test.sh does not install:" $missing
echo "./scripts/run.sh: $(wc -l <<<"$run") packages, none of the $(wc -l <<<"$only") only tests or benchmarks use"
echo "./scripts/test.sh: $(wc -l <<<"$tests") packages, all of those among them"

echo "== configured without GoogleTest"
rm -rf "$work"
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work.log" 2>&1 ||
  { cat "$work.log"; fail "the build cannot be configured without GoogleTest"; }
grep -q "the tests are not built" "$work.log" || fail "the configure step did not say that the tests are not built"
for target in kivaro kvdatabuild datalib desktop_files; do
  ninja -C "$work" -t query "$target" > /dev/null 2>&1 || fail "no target $target without GoogleTest"
done
! ninja -C "$work" -t query core_tests > /dev/null 2>&1 || fail "a test program is built without GoogleTest"
echo "configured: kivaro, kvdatabuild, datalib and desktop_files, and no test program"
rm -rf "$work" "$work.log"
