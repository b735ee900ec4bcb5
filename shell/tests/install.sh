#!/usr/bin/env bash
# The program installed like a desktop program: `cmake --install` into a
# temporary prefix, the desktop files validated, the file type and its
# default program as the desktop reads them, the installed program started
# under the X server of the test (DISPLAY) on a text given as argument, with
# KIVARO_DATA unset, and the install tree unchanged by the run.  Then the
# Debian package: built by CPack, its file types and program checked after
# dpkg installs it (on the machine itself when KV_TEST_SYSTEM_PACKAGE=1 and
# root; otherwise unpacked into a scratch root), and removed again.
#   install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in desktop-file-validate appstreamcli update-mime-database update-desktop-database xdg-mime \
            mimetype xdotool cpack dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"

# A home of the test's own: nothing of the user's is read or written.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
       XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache KIVARO_AUTORECOVERY=$work/home
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
unset KIVARO_DATA XDG_CURRENT_DESKTOP DESKTOP_SESSION

echo "== cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
[ -x "$prefix/bin/kivaro" ] || fail "no bin/kivaro"
lib=$prefix/share/kivaro/KivaroTushuguan
for f in K4DB/cidian.kivarodb K4DB/zidian.kivarodb K4DB/cidian.LICENSE Text/welcome.kivaro \
         Fonts/uming.ttc Fonts/uming.LICENSE Help/dictionary_help.pdf; do
  [ -s "$lib/$f" ] || fail "the installed library lacks $f"
done
for s in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${s}x${s}/apps/kivaro.png
  [ -s "$icon" ] || fail "no ${s}px icon"
  file "$icon" | grep -q "PNG image data, $s x $s" || fail "the ${s}px icon is $(file -b "$icon")"
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/kivaro.svg" ] || fail "no scalable icon"

echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$prefix/share/applications/kivaro.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.kivaro.Kivaro.metainfo.xml"

# The desktop's view of the prefix: the type of a .kivaro file and the
# program that opens it.
check_types() {  # share folder of the installed files
  local share=$1
  touch "$work/x.kivaro"
  local type default
  type=$(XDG_DATA_DIRS=$share:/usr/share xdg-mime query filetype "$work/x.kivaro")
  [ "$type" = text/x-kivaro ] || fail "xdg-mime query filetype x.kivaro: '$type'"
  default=$(XDG_DATA_DIRS=$share:/usr/share xdg-mime query default text/x-kivaro)
  [ "$default" = kivaro.desktop ] || fail "xdg-mime query default text/x-kivaro: '$default'"
  echo "x.kivaro is $type, opened by $default"
}
check_types "$prefix/share"

# Everything in the install tree, with sizes and times, to compare after a run.
snapshot() { (cd "$1" && find . -printf '%p %y %s %T@ %m\n' | LC_ALL=C sort); }

# Starts the installed program on a text and waits for that text's window;
# quits it with Ctrl+Q.  The library must be the installed one: the welcome
# text, read from it, opens too.
run_installed() {  # program
  local program=$1 docs=$work/docs
  mkdir -p "$docs"
  printf 'Installed \xe4\xb8\xad\xe6\x96\x87 text.\n' > "$docs/installcheck.kivaro"
  "$program" "$docs/installcheck.kivaro" > "$work/run.log" 2>&1 &
  local pid=$!
  local window=""
  for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name "installcheck" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program ended early"; }
    sleep 0.5
  done
  [ -n "$window" ] || { kill "$pid"; cat "$work/run.log"; fail "no window for installcheck.kivaro"; }
  echo "window $window: $(xdotool getwindowname "$window")"
  xdotool search --name "welcome" >/dev/null || { kill "$pid"; fail "the welcome text did not open"; }
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" || true
  # Only the presses: the program quits on the Q press and its window is gone
  # before releases sent to it would arrive (an X error in xdotool).
  xdotool keydown --window "$window" ctrl+q
  for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the installed program did not quit on Ctrl+Q"
  fi
  wait "$pid" || fail "the installed program ended with status $?"
  if grep -rqs "was not found" "$XDG_STATE_HOME"; then
    fail "the installed program did not find its library: $(cat "$XDG_STATE_HOME"/kivaro/error_log.kivaro)"
  fi
}

echo "== the installed program"
snapshot "$prefix" > "$work/before.txt"
run_installed "$prefix/bin/kivaro"
snapshot "$prefix" > "$work/after.txt"
diff "$work/before.txt" "$work/after.txt" || fail "the run changed the install tree"

echo "== the Debian package"
(cd "$build" && cpack -G DEB > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/kivaro_*.deb | head -1)
[ -f "$deb" ] || fail "cpack made no package"
dpkg-deb --field "$deb" Depends | tee "$work/depends.txt"
grep -q "libgtk-3-0" "$work/depends.txt" || fail "the package does not declare GTK"
if [ "${KV_TEST_SYSTEM_PACKAGE:-0}" = 1 ] && [ "$(id -u)" = 0 ] && ! dpkg -s kivaro >/dev/null 2>&1; then
  trap 'dpkg -r kivaro >/dev/null 2>&1 || true' EXIT
  dpkg -i "$deb"
  check_types /usr/share
  run_installed /usr/bin/kivaro
  dpkg -r kivaro
  trap - EXIT
  [ ! -e /usr/bin/kivaro ] && [ ! -e /usr/share/kivaro ] || fail "dpkg -r left files behind"
  echo "installed with dpkg, started and removed"
else
  root=$work/debroot
  dpkg-deb -x "$deb" "$root"
  XDG_DATA_DIRS=$root/usr/share:/usr/share update-mime-database "$root/usr/share/mime"
  update-desktop-database "$root/usr/share/applications"
  check_types "$root/usr/share"
  run_installed "$root/usr/bin/kivaro"
  echo "unpacked into a scratch root and started"
fi
echo "install checks passed"
