#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Kivaro needs: with no argument, what building
# and running the program needs (scripts/run.sh); with "test", that and what
# the tests and benchmarks need besides (scripts/test.sh).  "--list" after
# either prints the packages instead of installing them.
# Idempotent: quiet when everything is already there.  Run as root on Debian 12.
#   setup.sh [test] [--list]
set -euo pipefail

# Building the program, its data library and its desktop files, and running
# it: the compiler and build tools, the libraries it links, the fonts and
# open data the data library is made from (scripts/fetch-data.sh installs
# its pinned sources again by version), the MIME database and gdbus.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 ca-certificates
  libcairo2-dev libgtk-3-dev libicu-dev libpcre2-dev libexpat1-dev
  libfreetype-dev libjpeg62-turbo-dev libcurl4-openssl-dev libssl-dev
  libxext-dev libxcb-shm0-dev libfontconfig-dev libcanberra-dev
  nlohmann-json3-dev zlib1g-dev
  fonts-arphic-ukai fonts-arphic-uming fonts-sil-gentiumplus fonts-hanazono unifont
  unicode-data bzip2 libencode-hanextra-perl bible-kjv bible-kjv-text python3-jieba
  shared-mime-info libglib2.0-bin
)
# The tests only: GoogleTest, the compiler cache of scripts/test.sh, X
# servers and tools that drive and read windows (Xvfb, xdotool, xclip,
# XTest, pdftoppm, tesseract), a session bus and a real IBus pinyin engine,
# the texts the encoding and segmentation tests read (fortunes-zh,
# manpages-ja), and the install test's checkers and packagers (desktop file
# and AppStream validators, xdg-mime, lintian, man, faketime, git).
TEST_PACKAGES=(
  git ccache libgtest-dev libgmock-dev googletest
  xvfb xauth xdotool xclip libxtst-dev poppler-utils
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  dbus dbus-bin dbus-daemon dbus-session-bus-common
  ibus ibus-gtk3 ibus-libpinyin
  fortunes-zh manpages-ja
  desktop-file-utils appstream xdg-utils libfile-mimeinfo-perl file
  lintian man-db faketime
)
# The benchmarks only (bench/, -DKV_BUILD_BENCH=ON): Google Benchmark, the
# stores and the recogniser they are compared with, and their texts.
BENCH_PACKAGES=(
  libbenchmark-dev libsqlite3-dev liblmdb-dev libzinnia-dev tegaki-zinnia-simplified-chinese
  libopencc-dev manpages-zh
)

mode=run list=0
for argument in "$@"; do
  case $argument in
    test) mode=test ;;
    --list) list=1 ;;
    *) echo "setup.sh: unknown argument '$argument' (setup.sh [test] [--list])" >&2; exit 2 ;;
  esac
done
PACKAGES=("${RUN_PACKAGES[@]}")
[ "$mode" = run ] || PACKAGES+=("${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}")
if [ "$list" = 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

# One query for the whole list: a package counts as there when dpkg says
# "installed"; one it does not know at all is simply not in the answer.
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
