#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package Kivaro needs to build, test and run.
# Idempotent: quiet when everything is already there.  Run as root on Debian 12.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcairo2-dev libgtk-3-dev libicu-dev libpcre2-dev libexpat1-dev
  libfreetype-dev libjpeg62-turbo-dev libcurl4-openssl-dev libssl-dev ca-certificates
  xvfb xauth xdotool xclip libxtst-dev libxext-dev libxcb-shm0-dev poppler-utils
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  dbus dbus-bin dbus-daemon dbus-session-bus-common
  ibus ibus-gtk3 ibus-libpinyin
  fonts-arphic-ukai fonts-arphic-uming fonts-sil-gentiumplus fonts-hanazono unifont
  unicode-data bzip2 libencode-hanextra-perl bible-kjv bible-kjv-text
  libsqlite3-dev liblmdb-dev libzinnia-dev tegaki-zinnia-simplified-chinese
  libopencc-dev fortunes-zh manpages-zh python3-jieba manpages-ja
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl file libglib2.0-bin
  libcanberra-dev
  libfontconfig-dev
  nlohmann-json3-dev zlib1g-dev
  lintian man-db faketime
)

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
