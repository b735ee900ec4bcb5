#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kvprintpdf: a text of 50 rows becomes pages whose text (pdftotext) holds
# the rows in hanzi, pinyin and English, and the page number footers; an
# unreadable text writes nothing.
#   printpdf.sh KVPRINTPDF WORKDIR
set -u
tool=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
for i in $(seq 1 50); do echo "row $i 中文 zhōngwén"; done > "$dir/rows.txt"
fail=0
"$tool" "$dir/rows.txt" "$dir/rows.pdf" || { echo "FAIL: exit $?"; exit 1; }
pages=$(pdfinfo "$dir/rows.pdf" | awk '/^Pages:/ {print $2}')
[ "${pages:-0}" -ge 2 ] || { echo "FAIL: $pages pages"; fail=1; }
text=$(pdftotext -layout "$dir/rows.pdf" -)
for row in 1 25 50; do
  grep -q "row $row 中文 zhōngwén" <<<"$text" || { echo "FAIL: row $row missing"; fail=1; }
done
last=$(pdftotext -f "$pages" -l "$pages" -layout "$dir/rows.pdf" - | tr -d "\f" | awk 'NF {w = $NF} END {print w}')
[ "$last" = "$pages" ] || { echo "FAIL: last page ends with '$last', not its number"; fail=1; }
ls "$dir" | grep -q partial && { echo "FAIL: a partial file was left"; fail=1; }
if "$tool" "$dir/missing.txt" "$dir/missing.pdf" 2>/dev/null || [ -e "$dir/missing.pdf" ]; then
  echo "FAIL: a missing text gave a PDF"
  fail=1
fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
