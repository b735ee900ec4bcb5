#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page against the program: the options its OPTIONS lists are
# the ones `kivaro --help-all` prints (each way), and the exit status of a
# run with a known outcome (an answer and end, an unknown option, a missing
# value, no display) is one its EXIT STATUS lists, with the words of that
# case; every status listed is one of those, or the out-of-memory end that
# the program's own message names.  The page is read as man renders it.
#   check_manual.sh PROGRAM MANUAL_PAGE
set -euo pipefail
program=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man is not installed (scripts/setup.sh test installs man-db)"

text=$(MANWIDTH=400 MANPAGER=cat LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
[ -n "$text" ] || fail "man -l $page gave nothing"
# A section's entries, one a line: "TAG<tab>TEXT" (a tag at the 8th column,
# its text below it, indented further, or beside a short tag).
entries() {  # section
  awk -v want="$1" '
    /^[A-Z][A-Z ]*$/ { if (tag != "") print tag "\t" body; tag = ""; section = $0; next }
    section != want { next }
    /^       [^ ]/ {
      if (tag != "") print tag "\t" body
      line = substr($0, 8); body = ""
      if (match(line, /   +[^ ]/)) { body = substr(line, RSTART); line = substr(line, 1, RSTART - 1) }
      tag = line; next }
    /^        +[^ ]/ { sub(/^ +/, ""); body = body " " $0 }
    END { if (tag != "") print tag "\t" body }' <<<"$text"
}
options=$(entries OPTIONS)
statuses=$(entries "EXIT STATUS")
[ -n "$options" ] && [ -n "$statuses" ] || fail "no OPTIONS or EXIT STATUS entries read from $page"

# Option names: "-h", "--help", "--display" (a value's name dropped).
names() { grep -oE '(^|[ ,])--?[a-zA-Z][-a-zA-Z]*' | sed 's/^[ ,]*//' | LC_ALL=C sort -u; }
on_page=$(cut -f1 <<<"$options" | names)
help_all=$(env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "$program" --help-all) || fail "kivaro --help-all failed"
in_help=$(grep -E '^ +-' <<<"$help_all" | sed -E 's/^ +//; s/ {2,}.*//' | names)
[ -n "$in_help" ] || fail "no options read from kivaro --help-all: $help_all"
missing=$(LC_ALL=C comm -13 <(echo "$on_page") <(echo "$in_help"))
extra=$(LC_ALL=C comm -23 <(echo "$on_page") <(echo "$in_help"))
[ -z "$missing" ] || fail "the manual page's OPTIONS lacks what kivaro --help-all lists:" $missing
[ -z "$extra" ] || fail "the manual page's OPTIONS lists what the program does not take:" $extra
echo "OPTIONS and kivaro --help-all: the same $(wc -l <<<"$in_help") options:" $in_help

# Runs whose outcome is known: the status, and a word its entry must hold.
listed=$(cut -f1 <<<"$statuses" | sed 's/ *$//')
seen=""
while IFS='|' read -r arguments environment word; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY $environment "$program" $arguments > /dev/null 2>&1 || status=$?
  entry=$(awk -F'\t' -v s="$status" '$1 ~ "^" s " *$" {print $2}' <<<"$statuses")
  [ -n "$entry" ] || fail "kivaro $arguments ended with status $status, which EXIT STATUS does not list ($(echo $listed))"
  grep -qiF -- "$word" <<<"$entry" || fail "kivaro $arguments ended with $status; its entry does not speak of '$word': $entry"
  echo "kivaro $arguments: status $status, listed: $entry"
  seen+=" $status"
done <<'EOF'
--version||
--help||--help
--bogus||option the program does not know
--display||without its value
|HOME=/nonexistent|without a display
EOF
for status in $listed; do
  [[ " $seen " == *" $status "* ]] && continue
  # The one status no run here gives: the end on a failed allocation, whose
  # message the entry quotes and the program holds.
  entry=$(awk -F'\t' -v s="$status" '$1 ~ "^" s " *$" {print $2}' <<<"$statuses")
  message=$(grep -oE 'kivaro: out of memory' <<<"$entry" || true)
  [ -n "$message" ] && grep -aqF "$message" "$program" ||
    fail "EXIT STATUS lists $status, which no run gives and whose message the program does not hold: $entry"
  echo "status $status: the program's own message, \"$message\""
done
echo "EXIT STATUS lists$(tr '\n' ' ' <<<" $listed")and nothing else the program gives"
