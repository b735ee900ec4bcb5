#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The copyright check (check_copyright.py) on a small package tree of its
# own: a file whose claims the shipped texts back passes; each kind of claim
# they do not back fails it, named.  (The install test runs the check on the
# real packages.)
#   check_copyright_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
check=$src/shell/tests/check_copyright.py
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
lib=$work/root/usr/share/kivaro/KivaroTushuguan
mkdir -p "$lib/K4DB" "$lib/Text"
printf 'data\n' > "$lib/K4DB/cidian.kivarodb"
printf 'Copyright 2012 Someone\n\nPermission is hereby granted, free of charge, to any person obtaining a\ncopy of this software and associated documentation files\n' > "$lib/K4DB/cidian.LICENSE"
printf 'data\n' > "$lib/Text/bible.kivaro"
printf 'This file is provided for unrestricted use provided that this legend is included.\n' > "$lib/Text/bible.LICENSE"

good() {
  cat <<'EOF'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kivaro

Files: *
Copyright: 2024 The Kivaro developers
License: GPL-3+

Files: usr/share/kivaro/KivaroTushuguan/K4DB/cidian.*
Copyright: 2012 Someone
License: Expat

Files: usr/share/kivaro/KivaroTushuguan/Text/bible.*
Copyright: none
License: public-domain

License: GPL-3+
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".

License: Expat
 Permission is hereby granted, free of charge, to any person obtaining a
 copy of this software and associated documentation files (the "Software").

License: public-domain
 The verse list "is provided for unrestricted use".
EOF
}
expect() {  # name, the fault's words; the copyright file on standard input
  local name=$1 words=$2 out
  cat > "$work/$name"
  if out=$(python3 "$check" "$work/$name" "$work/root" 2>&1); then
    [ -z "$words" ] || fail "$name passed: $out"
  else
    [ -n "$words" ] || fail "$name failed: $out"
    grep -qF -- "$words" <<<"$out" || fail "$name failed without '$words': $out"
  fi
  echo "$name: ${words:-passes}"
}
good | expect backed ""
# The data's licence beside it says Expat, not Apache-2.0.
good | sed 's/^License: Expat$/License: Expat and Apache-2.0/' |
  sed '$a\\nLicense: Apache-2.0\n On Debian systems, the text is in "/usr/share/common-licenses/Apache-2.0".' |
  expect claim-not-shipped 'claims "Apache-2.0", which the licence texts that ship beside the files'
# A licence paragraph that points elsewhere instead of giving the text.
good | sed 's/^ copy of this software and associated documentation files (the "Software")\.$/ Its text is beside the data./;
            s/^ Permission is hereby granted, free of charge, to any person obtaining a$/ The MIT licence./' |
  expect pointer-only '"License: Expat" gives no text of the licence'
# An exception the shipped text does not grant.
good | sed 's/^License: public-domain$/License: public-domain with Font exception/' |
  expect exception-not-shipped 'claims "Font exception"'
# Files that do not ship.
good | sed 's|KivaroTushuguan/Text/bible\.\*|KivaroTushuguan/Text/koran.*|' |
  expect no-such-files '"usr/share/kivaro/KivaroTushuguan/Text/koran.*" names no file that ships'
# A licence the check has no words for.
good | sed 's/^License: public-domain$/License: WTFPL/' | expect unknown-licence 'knows no words of the licence "WTFPL"'
echo "ok"
