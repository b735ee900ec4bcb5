#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program installed like a desktop program: `cmake --install --strip`
# into a temporary prefix, the binary stripped and hardened, the desktop
# files validated, the manual page rendered, the file type and its default
# program as the desktop reads them (and the default program of plain texts
# left alone), no face copied from Debian's font packages, the installed
# program started under the X server of the test (DISPLAY) on a text given as
# argument, with KIVARO_DATA unset, drawing with the system's faces, and the
# install tree unchanged by the run.  Every installed file is in the install
# manifest; the running window's class is the desktop entry's StartupWMClass;
# the manual page names every environment variable the program reads.  Then
# the two Debian packages (kivaro, kivaro-data): built by CPack, checked by
# lintian (no errors), their fields and contents checked, installed by dpkg
# (on the machine itself when KV_TEST_SYSTEM_PACKAGE=1 and root; otherwise
# unpacked into a scratch root), started, and removed again.  The manual
# page's ENVIRONMENT and FILES are read against the folders the running
# program uses, and every file of the installed library that is derived
# from a source has that source's licence beside it.  Last, the same sources
# built again in another folder with the clock three days on (faketime),
# their data library built there too, give the same stripped program, the
# same data library file by file, and the same two packages, byte for byte.
#   install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in desktop-file-validate appstreamcli update-mime-database update-desktop-database xdg-mime \
            mimetype gio xdotool xprop cpack dpkg-deb lintian man readelf file cmp faketime; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh test installs it)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"
cache_value() {  # name: its value in the build's CMake cache
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
src=$(cache_value Kivaro_SOURCE_DIR)
[ -f "$src/CMakeLists.txt" ] || fail "no sources at '$src'"

# A home of the test's own: nothing of the user's is read or written.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
       XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache KIVARO_AUTORECOVERY=$work/home
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
# The installed program's runtime and temporary folders, its own (the test's
# tools write into theirs).
program_runtime=$work/program-runtime program_tmp=$work/program-tmp
unset KIVARO_DATA XDG_CURRENT_DESKTOP DESKTOP_SESSION

# The same sources, copied into another folder, built again there with the
# clock three days on: started now, in the background (a process group of
# its own, ended if the test fails), beside the checks of the first build,
# which leave a processor idle most of the time; compared at the end.  Three
# builds, each configured as the first was (its generator, flags and
# compiler launcher):
#   second         from the copy, as the first: the program, the data
#                  builder and its own full data library, to compare with
#                  the first's (data-check, which the data test built), and
#                  both packages;
#   debug          from the sources, with debugging information (-g added
#                  to the flags), the program and its files only;
#   debug-second   the same from the copy.
# The two with debugging information give the same program, unstripped and
# stripped, and the same program package.  Each build folder has a name of
# its own (a folder that a map of the sources' folder turns into a relative
# name would still differ), and lies as deep below its sources as the first
# below its, and a compiler cache is given
# the sources' folder as its base (the copy lies below it): the compiler
# then gets paths relative to the build folder, and the cache hands a build
# of the copy each object whose compiler input, those paths and the flags
# included, is the same as in a build of the sources.  (With a base folder
# and a prefix map the cache leaves the folder the compiler runs in out of
# what it compares, so an object that records that folder unmapped may be
# copied, not compiled again: the programs are read for the folders' names,
# below, which finds it either way.)
copy=$work/sources
from_sources=$(realpath -m --relative-to="$src" "$build")
case $from_sources in
  ../*|..) second=$work/second debug=${build%/}-debug debug_second=$work/debug-second ;;
  *) second=$copy/$from_sources-second debug=$src/$from_sources-debug debug_second=$copy/$from_sources-debug-second ;;
esac
second_log=$work/second.log
second_job=""
cleanup() {
  [ -z "$second_job" ] || kill -- "-$second_job" 2>/dev/null || true
  [ "${system_package:-0}" = 0 ] || dpkg -r kivaro kivaro-data >/dev/null 2>&1 || true
}
trap cleanup EXIT
rm -rf "$debug"
# The files of the sources (git's tracked files and the untracked ones it
# does not ignore; without git, everything but build folders).
mkdir -p "$copy"
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  (cd "$src" && tar --exclude='./build' --exclude='./build-*' -cf - .) | tar -xf - -C "$copy"
fi
[ -f "$copy/CMakeLists.txt" ] || fail "the sources were not copied to $copy"
echo "the sources copied to $copy: $(find "$copy" -type f | wc -l) files"
cache_log=""
if [ "$(basename "$(cache_value CMAKE_CXX_COMPILER_LAUNCHER)")" = ccache ]; then
  cache_log=$work/ccache
  mkdir -p "$cache_log"
fi
set -m
(
  set -e
  # The compiler's date macros follow the (faked) clock, not a fixed epoch.
  unset SOURCE_DATE_EPOCH
  if [ -n "$cache_log" ]; then export CCACHE_BASEDIR=$src; fi
  later() { faketime -f +3d "$@"; }
  flags=$(cache_value CMAKE_CXX_FLAGS)
  configure_and_build() {  # name, sources, build folder, extra flags, targets...
    local name=$1 from=$2 into=$3 more=$4 started=$SECONDS; shift 4
    "${clock[@]}" cmake -S "$from" -B "$into" -G "$(cache_value CMAKE_GENERATOR)" \
          -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)" \
          -DCMAKE_CXX_FLAGS="$flags$more" -DCMAKE_C_FLAGS="$(cache_value CMAKE_C_FLAGS)$more" \
          -DCMAKE_CXX_FLAGS_RELEASE="$(cache_value CMAKE_CXX_FLAGS_RELEASE)" \
          -DCMAKE_CXX_COMPILER_LAUNCHER="$(cache_value CMAKE_CXX_COMPILER_LAUNCHER)" \
          -DCMAKE_C_COMPILER_LAUNCHER="$(cache_value CMAKE_C_COMPILER_LAUNCHER)" \
          -DKV_DATA_SOURCES="$(cache_value KV_DATA_SOURCES)" > "$work/$name-configure.log"
    if [ -n "$cache_log" ]; then export CCACHE_STATSLOG=$cache_log/$name.log; fi
    "${clock[@]}" cmake --build "$into" --target "$@" > "$work/$name-build.log"
    unset CCACHE_STATSLOG
    echo "$name build: configured and built in $((SECONDS - started)) s, from $from in $into" \
         "(the clock said $("${clock[@]}" date -u '+%F %T'))"
  }
  clock=()
  configure_and_build debug "$src" "$debug" " -g" kivaro desktop_files
  clock=(later)
  configure_and_build debug-second "$copy" "$debug_second" " -g" kivaro desktop_files
  configure_and_build second "$copy" "$second" "" kivaro kvdatabuild datalib desktop_files
  started=$SECONDS
  later "$second/tools/kvdatabuild" --sources "$(cache_value KV_DATA_SOURCES)" \
        --manifest "$copy/data/sources.manifest" --project "$copy/data/dict" \
        --library "$second/data-check/KivaroTushuguan" --work "$second/data-check/work" > "$work/second-data.log"
  echo "second build: its data library built in $((SECONDS - started)) s"
) </dev/null > "$second_log" 2>&1 &
second_job=$!
set +m

app=org.kivaro.Kivaro
# The desktop's default program for plain texts, before anything is installed.
plain_before=$(xdg-mime query default text/plain || true)
echo "text/plain is opened by '$plain_before'"

echo "== cmake --install --strip into $prefix"
cmake --install "$build" --prefix "$prefix" --strip > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
[ -x "$prefix/bin/kivaro" ] || fail "no bin/kivaro"
# The manifest lists every file the install wrote (the desktop's databases
# refreshed under the prefix too), and nothing that is not there.
manifest=$build/install_manifest.txt
[ -s "$manifest" ] || fail "cmake --install wrote no $manifest"
unlisted=$(comm -23 <(find "$prefix" \( -type f -o -type l \) | LC_ALL=C sort) <(LC_ALL=C sort -u "$manifest"))
[ -z "$unlisted" ] || fail "installed but not in the manifest: $unlisted"
while read -r f; do
  [ -e "$f" ] || [ -L "$f" ] || fail "the manifest lists $f, which is not there"
done < "$manifest"
echo "install_manifest.txt: $(wc -l < "$manifest") files, every installed file among them"
lib=$prefix/share/kivaro/KivaroTushuguan
for f in K4DB/cidian.kivarodb K4DB/zidian.kivarodb K4DB/cidian.LICENSE Text/welcome.kivaro \
         Fonts/cjkxb128.bin Fonts/cjkxb128.LICENSE Help/dictionary_help.pdf; do
  [ -s "$lib/$f" ] || fail "the installed library lacks $f"
done
# Every file of the library derived from a source has that source's licence
# beside it: "<its name without the last ending>.LICENSE", or "LICENSE" in its
# folder.  The project's own files are the copies of its skeleton
# (data/KivaroTushuguan) and what its own generators make from its own texts:
# the logo, its catalogue and the toolbar's pictures, the abbreviation help
# and dictionaries (data/dict/abbrev-*.txt), the printed dictionary help and
# the data build's stamp.
check_licences() {  # library folder
  local library=$1 f rel base unlicensed="" derived=0
  local own='^(Pictures/kivaro\.jpg|Pictures/Toolbar/[^/]*\.jpg|K4DB/pictures\.kivaro(db|tree)|Help/abbrev\.kivaro|K4DB/ab_(ce|ec)\.kivaro(db|tree)|Help/dictionary_help\.pdf|K4DB/databuild\.stamp)$'
  while IFS= read -r -d '' f; do
    rel=${f#"$library"/} base=${f##*/}
    case $base in *.LICENSE|LICENSE) continue ;; esac
    if [ -f "$src/data/KivaroTushuguan/$rel" ] && cmp -s "$f" "$src/data/KivaroTushuguan/$rel"; then continue; fi
    [[ $rel =~ $own ]] && continue
    derived=$((derived + 1))
    [ -s "${f%.*}.LICENSE" ] || [ -s "${f%/*}/LICENSE" ] || unlicensed+=" '$rel'"
  done < <(find "$library" -type f -print0)
  [ -z "$unlicensed" ] || fail "files of $library derived from a source, without its licence beside them:$unlicensed"
  echo "$derived derived files in $library, each with its licence beside it"
}
check_licences "$lib"

for s in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${s}x${s}/apps/$app.png
  [ -s "$icon" ] || fail "no ${s}px icon"
  file "$icon" | grep -q "PNG image data, $s x $s" || fail "the ${s}px icon is $(file -b "$icon")"
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/$app.svg" ] || fail "no scalable icon"
for f in share/doc/kivaro/copyright share/doc/kivaro/changelog.Debian.gz share/doc/kivaro-data/copyright; do
  [ -s "$prefix/$f" ] || fail "no $f"
done

# The program as a distribution builds it: stripped, position-independent,
# RELRO with immediate binding, stack protector and fortified calls.
check_binary() {  # program
  local program=$1 info segments dynamic symbols
  info=$(file -b "$program")
  case $info in *", stripped"*) ;; *) fail "$program is not stripped: $info" ;; esac
  # (Read whole first: grep -q ending a pipe early fails it under pipefail.)
  segments=$(readelf -lW "$program") dynamic=$(readelf -dW "$program") symbols=$(readelf --dyn-syms -W "$program")
  grep -q GNU_RELRO <<<"$segments" || fail "$program: no RELRO segment"
  grep -Eq "BIND_NOW|FLAGS.*NOW" <<<"$dynamic" || fail "$program: no -z now"
  grep -Eq "FLAGS_1.*PIE" <<<"$dynamic" || fail "$program: not a PIE"
  grep -q "__stack_chk_fail" <<<"$symbols" || fail "$program: no stack protector"
  grep -Eq "__[a-z_]+_chk@" <<<"$symbols" || fail "$program: no fortified calls"
  echo "$program: $(stat -c %s "$program") bytes, stripped, PIE, full RELRO, stack protector, fortified"
}
check_binary "$prefix/bin/kivaro"
echo "== --version and --help without a display"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/kivaro" --version) || fail "kivaro --version failed"
echo "$version"
echo "$version" | grep -qx "kivaro [0-9][0-9.]*" || fail "kivaro --version said: $version"
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/kivaro" --help | grep -q -- "--version" || fail "kivaro --help names no --version"

# No file of the install tree is a copy of one that a Debian font package
# ships: those faces are used from their packages.
font_copies() {  # folder: prints the files that are copies
  local sums=$work/font-package-sums p
  : > "$sums"
  for p in fonts-arphic-uming fonts-arphic-ukai fonts-sil-gentiumplus fonts-hanazono unifont; do
    [ -f "/var/lib/dpkg/info/$p.md5sums" ] && awk '$2 !~ /^usr\/share\/doc\// {print $1}' "/var/lib/dpkg/info/$p.md5sums" >> "$sums"
  done
  [ -s "$sums" ] || fail "no font package is installed to compare with (scripts/setup.sh installs them)"
  (cd "$1" && find . -type f -size +1k -print0 | xargs -0 md5sum) | grep -F -f "$sums" || true
}
copies=$(font_copies "$prefix")
[ -z "$copies" ] || fail "the install tree holds copies of Debian's font files: $copies"

echo "== man -l"
man_text=$(MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8 man -l "$prefix/share/man/man1/kivaro.1.gz" 2>"$work/man.err")
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l kivaro.1.gz complained"; }
for want in "kivaro - read, write and study Chinese" "--version" "--help" "FILE" "KIVARO_DATA"; do
  grep -qF -- "$want" <<<"$man_text" || fail "the manual page lacks '$want'"
done
# Every variable the program itself reads (its sources, not the tests').
read_vars=$(grep -rhoE 'getenv\("[A-Z_]+"\)' --include='*.cpp' --exclude-dir=tests \
              "$src"/{core,storage,textmodel,dict,strokes,windows,lookup,documents,strokebox,extras} \
              "$src"/shell/{common,gtk} | sed 's/getenv("\(.*\)")/\1/' | LC_ALL=C sort -u)
[ -n "$read_vars" ] || fail "found no variable the program reads"
for var in $read_vars; do
  grep -qw -- "$var" <<<"$man_text" || fail "the manual page does not name $var, which the program reads"
done
echo "$man_text" | head -12
# The entries of a section of the page (a tag at the 8th column, its text
# indented further or, after a short tag, on the tag's line), one a line:
# "TAG<tab>TEXT", the text's lines joined as the page's words.
man_entries() {  # section name
  awk -v want="$1" '
    /^[A-Z][A-Z ]*$/ { if (tag != "") print tag "\t" text; tag = ""; section = $0; next }
    section != want { next }
    /^       [^ ]/ {
      if (tag != "") print tag "\t" text
      line = substr($0, 8); text = ""
      # A tag shorter than the indent has its text on its line, at the 15th column.
      if (substr($0, 14, 1) == " " && substr($0, 15, 1) != " ") {
        text = " " substr($0, 15); gsub(/  +/, " ", text); line = substr($0, 8, 6); sub(/ +$/, "", line)
      }
      tag = line; next }
    /^        +[^ ]/ {
      sub(/^ +/, ""); gsub(/  +/, " ")
      # A word hyphenated at the end of the line is joined again.
      if (text ~ /\xe2\x80\x90$/) text = substr(text, 1, length(text) - 3) $0; else text = text " " $0 }
    END { if (tag != "") print tag "\t" text }' <<<"$man_text"
}
[ -n "$(man_entries FILES)" ] && [ -n "$(man_entries ENVIRONMENT)" ] || fail "no FILES or ENVIRONMENT entries read from the manual page"

echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$prefix/share/applications/$app.desktop"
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
  [ "$default" = $app.desktop ] || fail "xdg-mime query default text/x-kivaro: '$default'"
  # A flashcard file is known by its header, and only by the whole of it:
  # a text whose fifth to eighth letters are "LING" is no flashcard file.
  printf '\0\0\0\374LING' > "$work/cards"
  head -c 248 /dev/zero >> "$work/cards"
  printf 'SPELLING LIST\nbelieve\nreceive\n' > "$work/SPELLING LIST"
  local cards by_xdg by_gio
  cards=$(XDG_DATA_DIRS=$share:/usr/share xdg-mime query filetype "$work/cards")
  [ "$cards" = application/x-kivaro-flashcards ] || fail "xdg-mime query filetype of a flashcard file: '$cards'"
  by_xdg=$(XDG_DATA_DIRS=$share:/usr/share xdg-mime query filetype "$work/SPELLING LIST")
  by_gio=$(XDG_DATA_DIRS=$share:/usr/share gio info -a standard::content-type "$work/SPELLING LIST" |
           sed -n 's/.*standard::content-type: //p')
  local seen
  for seen in "$by_xdg" "$by_gio"; do
    [ -n "$seen" ] && [ "$seen" != application/x-kivaro-flashcards ] ||
      fail "the text \"SPELLING LIST\" is typed '$by_xdg' by xdg-mime, '$by_gio' by gio"
  done
  echo "a flashcard header is $cards; the text \"SPELLING LIST\" is $by_xdg (xdg-mime), $by_gio (gio)"
  # Kivaro claims only its own types: plain texts keep their program.
  local plain
  plain=$(XDG_DATA_DIRS=$share:/usr/share xdg-mime query default text/plain || true)
  [ "$plain" = "$plain_before" ] || fail "text/plain was opened by '$plain_before', now by '$plain'"
  echo "x.kivaro is $type, opened by $default; text/plain still by '$plain'"
}
check_types "$prefix/share"

# Everything in the install tree, with sizes and times, to compare after a run.
snapshot() { (cd "$1" && find . -printf '%p %y %s %T@ %m\n' | LC_ALL=C sort); }

# The manual page against the folders the running program uses: the block
# file (a file "kivaro.<process id>-XXXXXX" that holds the open texts) is in
# the folder the FILES entry that names it gives, and the ENVIRONMENT
# entries that speak of it name the variable of that folder; every file the
# program has written into the test's home lies in a folder FILES gives.
# The folder variables point to folders of their own, so each place tells
# which variable led to it.
expand_path() {  # a path of the page: its variables and "~" replaced
  local path=$1
  path=${path/#\~/$HOME}
  path=${path//\$XDG_CONFIG_HOME/$XDG_CONFIG_HOME} path=${path//\$XDG_STATE_HOME/$XDG_STATE_HOME}
  path=${path//\$XDG_CACHE_HOME/$XDG_CACHE_HOME} path=${path//\$XDG_DATA_HOME/$XDG_DATA_HOME}
  path=${path//\$XDG_RUNTIME_DIR/$program_runtime} path=${path//\$TMPDIR/$program_tmp} path=${path//\$HOME/$HOME}
  echo "${path%/}"
}
check_manual_paths() {  # process id of the running program
  local block folder tag text named="" variable
  block=$(find "$XDG_CACHE_HOME" "$program_runtime" "$program_tmp" "$HOME" -type f -name "kivaro.$1-*" 2>/dev/null | head -1)
  [ -n "$block" ] || fail "the running program has no block file kivaro.$1-XXXXXX in the test's folders"
  [ "$(stat -c %a "$block")" = 600 ] || fail "the block file $block has mode $(stat -c %a "$block"), not 0600"
  folder=${block%/*}
  while IFS=$'\t' read -r tag text; do
    [[ $text == *"block file"* ]] || continue
    [ "$(expand_path "$tag")" = "$folder" ] && named=$tag
  done < <(man_entries FILES)
  [ -n "$named" ] || fail "the block file is in $folder; no FILES entry of the manual page that names it says so"
  if [ "${folder#"$XDG_CACHE_HOME"}" != "$folder" ]; then variable=XDG_CACHE_HOME
  elif [ "${folder#"$program_tmp"}" != "$folder" ]; then variable=TMPDIR
  else variable=XDG_RUNTIME_DIR; fi
  local spoken=0
  while IFS=$'\t' read -r tag text; do
    [[ $text == *"block file"* ]] || continue
    spoken=1
    [[ "$tag $text" == *"$variable"* ]] ||
      fail "the manual page's ENVIRONMENT entry '$tag' speaks of the block file, which is in \$$variable ($folder)"
  done < <(man_entries ENVIRONMENT)
  [ "$spoken" = 1 ] || fail "no ENVIRONMENT entry of the manual page says where the block file goes (\$$variable)"
  echo "block file $block: in $named, as FILES and ENVIRONMENT say"
}
check_written_files() {  # files the run wrote: each in a folder FILES gives
  local f tag text covered
  local -a folders=()
  while IFS=$'\t' read -r tag text; do folders+=("$(expand_path "$tag")"); done < <(man_entries FILES)
  while IFS= read -r -d '' f; do
    covered=0
    for tag in "${folders[@]}"; do
      [ "$f" = "$tag" ] || [ "${f#"$tag"/}" != "$f" ] && covered=1
    done
    [ "$covered" = 1 ] || fail "the program wrote $f, in no folder the manual page's FILES gives"
  done < <(find "$XDG_CONFIG_HOME/kivaro" "$XDG_STATE_HOME/kivaro" "$XDG_CACHE_HOME/kivaro" "$XDG_DATA_HOME/kivaro" \
                "$program_runtime" "$program_tmp" -type f -print0 2>/dev/null)
}

# Starts the installed program on a text and waits for that text's window;
# quits it with Ctrl+Q.  The library must be the installed one: the welcome
# text, read from it, opens too.
run_installed() {  # program
  local program=$1 docs=$work/docs
  local desktop=${program%/bin/kivaro}/share/applications/$app.desktop
  rm -rf "$XDG_CONFIG_HOME/kivaro"
  mkdir -p "$docs"
  printf 'Installed \xe4\xb8\xad\xe6\x96\x87 text.\n' > "$docs/installcheck.kivaro"
  rm -rf "$program_runtime" "$program_tmp"
  mkdir -m 700 "$program_runtime" "$program_tmp"
  XDG_RUNTIME_DIR=$program_runtime TMPDIR=$program_tmp "$program" "$docs/installcheck.kivaro" > "$work/run.log" 2>&1 &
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
  # A dock matches the window to the desktop entry by the window's class.
  local wm_class class startup
  wm_class=$(xprop -id "$window" WM_CLASS)
  class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wm_class")
  startup=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  [ -n "$startup" ] || { kill "$pid"; fail "$desktop has no StartupWMClass"; }
  [ "$class" = "$startup" ] || { kill "$pid"; fail "the window's class is '$class' ($wm_class), the entry's StartupWMClass '$startup'"; }
  echo "window class $class, as the desktop entry's StartupWMClass"
  check_manual_paths "$pid"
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
  check_written_files
  if grep -rqs "was not found" "$XDG_STATE_HOME"; then
    fail "the installed program did not find its library: $(cat "$XDG_STATE_HOME"/kivaro/error_log.kivaro)"
  fi
  # Its library holds no pinyin face: it drew with the one of
  # fonts-sil-gentiumplus, which the saved preferences name.
  local prefs=$XDG_CONFIG_HOME/kivaro/"Kivaro 4 Preferences.kivaro"
  grep -q "^fontNamePY=/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf$" "$prefs" ||
    fail "the installed program did not open the system's pinyin face: $(grep fontName "$prefs" || echo no font names saved)"
}

echo "== the installed program"
snapshot "$prefix" > "$work/before.txt"
run_installed "$prefix/bin/kivaro"
snapshot "$prefix" > "$work/after.txt"
diff "$work/before.txt" "$work/after.txt" || fail "the run changed the install tree"

echo "== the Debian packages"
rm -f "$build"/kivaro_*.deb "$build"/kivaro-data_*.deb
(cd "$build" && cpack -G DEB > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/kivaro_*.deb | head -1)
data_deb=$(ls "$build"/kivaro-data_*.deb | head -1)
[ -f "$deb" ] && [ -f "$data_deb" ] || fail "cpack did not make both packages: $(ls "$build"/*.deb)"
version=$(dpkg-deb --field "$deb" Version)
[ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "kivaro is not $(dpkg --print-architecture)"
[ "$(dpkg-deb --field "$data_deb" Architecture)" = all ] || fail "kivaro-data is not Architecture: all"
[ "$(dpkg-deb --field "$data_deb" Version)" = "$version" ] || fail "the two packages differ in version"
depends=$(dpkg-deb --field "$deb" Depends)
echo "kivaro $version depends on: $depends"
# ICU is opened at run time, so no library dependency names it.
icu="libicu$(pkg-config --modversion icu-uc | cut -d. -f1)"
for want in "kivaro-data (= $version)" libgtk-3-0 libcurl4 "$icu" fonts-arphic-uming fonts-sil-gentiumplus; do
  grep -qF -- "$want" <<<"$depends" || fail "kivaro does not depend on $want"
done
# The program's package holds no data library; the data package no program.
program_files=$(dpkg-deb -c "$deb") data_files=$(dpkg-deb -c "$data_deb")
grep -q "/usr/share/kivaro/" <<<"$program_files" && fail "kivaro holds data library files"
grep -q "/usr/bin/" <<<"$data_files" && fail "kivaro-data holds programs"
for d in "$deb" "$data_deb"; do
  root=$work/unpacked/$(basename "$d" .deb)
  mkdir -p "$root"
  dpkg-deb -x "$d" "$root"
  copies=$(font_copies "$root")
  [ -z "$copies" ] || fail "$(basename "$d") holds copies of Debian's font files: $copies"
done
# Every licence the copyright file claims has its text in the file, and the
# licence texts that ship beside the files it names say it.
data_root=$work/unpacked/$(basename "$data_deb" .deb) program_root=$work/unpacked/$(basename "$deb" .deb)
cmp -s "$data_root/usr/share/doc/kivaro-data/copyright" "$program_root/usr/share/doc/kivaro/copyright" ||
  fail "the two packages' copyright files differ"
python3 "$src/shell/tests/check_copyright.py" "$data_root/usr/share/doc/kivaro-data/copyright" "$data_root" "$program_root" ||
  fail "the copyright file claims what the packages' licence texts do not back"
packaged=$work/unpacked/$(basename "$deb" .deb)/usr/bin/kivaro
check_binary "$packaged"
# The C++ runtime is the system's (its package's security updates reach the
# program), and the package depends on it.
runtime=$(ldd "$packaged" | awk '$1 == "libstdc++.so.6" && $2 == "=>" {print $3}')
[ -n "$runtime" ] || fail "the packaged program does not load the system's libstdc++: $(ldd "$packaged" | grep -E 'stdc|gcc_s' || echo none)"
owner=$(dpkg -S "$(realpath "$runtime")" 2>/dev/null | cut -d: -f1)
[ "$owner" = libstdc++6 ] || fail "the packaged program loads $runtime, which is not libstdc++6's ($owner)"
grep -Eq "(^|, )libstdc\+\+6( |,|$)" <<<"$depends" || fail "kivaro does not depend on libstdc++6: $depends"
echo "the packaged program loads the system's C++ runtime ($runtime, package $owner)"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb --field "$deb" Installed-Size) KiB"
echo "$(basename "$data_deb"): $(stat -c %s "$data_deb") bytes, Installed-Size $(dpkg-deb --field "$data_deb" Installed-Size) KiB"

echo "== lintian"
# Errors fail; the warnings left are listed (README says why each stays).
lintian --fail-on error --allow-root "$deb" "$data_deb" > "$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt"; fail "lintian found errors"; }
cat "$work/lintian.txt"

if [ "${KV_TEST_SYSTEM_PACKAGE:-0}" = 1 ] && [ "$(id -u)" = 0 ] && ! dpkg -s kivaro >/dev/null 2>&1 &&
   ! dpkg -s kivaro-data >/dev/null 2>&1; then
  system_package=1
  plain_before=$(xdg-mime query default text/plain || true)
  dpkg -i "$data_deb" "$deb"
  check_types /usr/share
  run_installed /usr/bin/kivaro
  dpkg -r kivaro kivaro-data
  system_package=0
  [ ! -e /usr/bin/kivaro ] && [ ! -e /usr/share/kivaro ] || fail "dpkg -r left files behind"
  echo "installed with dpkg, started and removed"
else
  root=$work/debroot
  dpkg-deb -x "$data_deb" "$root"
  dpkg-deb -x "$deb" "$root"
  XDG_DATA_DIRS=$root/usr/share:/usr/share update-mime-database "$root/usr/share/mime"
  update-desktop-database "$root/usr/share/applications"
  check_types "$root/usr/share"
  run_installed "$root/usr/bin/kivaro"
  echo "unpacked into a scratch root and started"
fi

echo "== the same sources built in another folder, three days on"
mkdir -p "$work/first"
cp "$deb" "$data_deb" "$work/first/"
waited=$SECONDS
wait "$second_job" || { cat "$second_log"; tail -30 "$work"/*-configure.log "$work"/*-build.log "$work"/second-data.log; fail "the builds from the copy"; }
second_job=""
cat "$second_log"
echo "(the test waited $((SECONDS - waited)) s for them)"
if [ -n "$cache_log" ]; then
  for name in debug debug-second second; do
    compiled=$(awk '/^# /{file=$2} /^cache_miss$/{print file}' "$cache_log/$name.log" 2>/dev/null |
               sed -e "s|^$copy/||" -e "s|^$src/||" | LC_ALL=C sort -u)
    echo "$name build: $(grep -Ecs '^(direct|preprocessed)_cache_hit$' "$cache_log/$name.log") objects from the compiler cache," \
         "$(grep -c . <<<"$compiled") compiled$([ "$name" = debug ] || [ -z "$compiled" ] || echo ": "$compiled)"
  done
fi
# No program names a folder it was built in or from: neither in its code
# and data nor in its debugging information (where the compiler records the
# folder it ran in, each source and each header).
named_folders() {  # program: the lines of its text that name the folders
  strings -n 8 "$1" | grep -F -e "$src" -e "$copy" -e "$build" -e "$second" -e "$debug" -e "$debug_second" \
    -e "${debug##*/}" -e "${debug_second##*/}" | head -5 || true
}
for program in "$build/shell/kivaro" "$debug/shell/kivaro" "$debug_second/shell/kivaro"; do
  named=$(named_folders "$program")
  [ -z "$named" ] || fail "$program names the folders it was built in: $named"
done
echo "no program names the folders of its build or its sources"
# Both data libraries, the build tree's own and the full data build's, file
# by file (files the program writes at run time aside).
for library in KivaroTushuguan data-check/KivaroTushuguan; do
  diff -r -x error_log.kivaro -x modification_log.kivaro -x '.kivaro_autorecovery*' -x '*.tmp' \
       "$build/$library" "$second/$library" > "$work/library-diff.txt" ||
    { head -20 "$work/library-diff.txt" >&2; fail "the data libraries $build/$library and $second/$library differ"; }
  echo "$library: $(find "$second/$library" -type f | wc -l) files, each the same in both builds"
done
# The packages of two builds, file by file: the differences are shown.
same_packages() {  # folder of the first's packages, the other build's folder
  local d other
  for d in "$1"/*.deb; do
    other=$2/$(basename "$d")
    [ -f "$other" ] || fail "$2 holds no $(basename "$d")"
    if ! cmp -s "$d" "$other"; then
      rm -rf "$work/differ" && mkdir -p "$work/differ/a" "$work/differ/b"
      dpkg-deb -R "$d" "$work/differ/a/$(basename "$d")"
      dpkg-deb -R "$other" "$work/differ/b/$(basename "$d")"
      diff -r "$work/differ/a" "$work/differ/b" | head -20 >&2 || true
      fail "$(basename "$d") differs between $1 and $2"
    fi
  done
}
cmake --install "$second" --prefix "$work/second-prefix" --component program --strip > /dev/null ||
  fail "installing the second build"
cmp "$prefix/bin/kivaro" "$work/second-prefix/bin/kivaro" || fail "the stripped programs of the first and the second build differ"
(cd "$second" && cpack -G DEB > "$work/second-cpack.log") || { cat "$work/second-cpack.log"; fail "cpack of the second build"; }
same_packages "$work/first" "$second"
echo "the stripped program and both packages are the same from $build and $second"
# With debugging information: the programs as built, as installed stripped,
# and the program's package.
cmp "$debug/shell/kivaro" "$debug_second/shell/kivaro" ||
  fail "the programs with debugging information of $debug and $debug_second differ"
for b in "$debug" "$debug_second"; do
  cmake --install "$b" --prefix "$b/prefix" --component program --strip > /dev/null || fail "installing $b"
  (cd "$b" && cpack -G DEB -D CPACK_COMPONENTS_ALL=program > "$b/cpack.log") || { cat "$b/cpack.log"; fail "cpack of $b"; }
done
cmp "$debug/prefix/bin/kivaro" "$debug_second/prefix/bin/kivaro" ||
  fail "the stripped programs of $debug and $debug_second differ"
debug_deb=$(ls "$debug"/kivaro_*.deb)
[ "$(basename "$debug_deb")" = "$(basename "$deb")" ] && [ ! -e "$debug"/kivaro-data_*.deb ] ||
  fail "cpack of $debug made $(ls "$debug"/*.deb)"
same_packages "$debug" "$debug_second"
echo "with debugging information ($(stat -c %s "$debug/shell/kivaro") bytes), the program, the stripped program and" \
     "its package are the same from $debug and $debug_second"
rm -rf "$second" "$debug" "$debug_second" "$copy"
echo "install checks passed"
