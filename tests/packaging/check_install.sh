#!/usr/bin/env bash
# `cmake --install` of a built tree into a scratch root: every file a user
# needs is there, the desktop entry and the AppStream metadata pass their
# validators, the man pages render, and the installed viewer finds its
# help and runs from the prefix.
#
#   check_install.sh <build-dir>
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/usr"
fail() { echo "check_install: $*" >&2; exit 1; }

for f in bin/tweyn bin/tweyn-compare \
         share/tweyn/tweyn_en_index.qhc share/tweyn/tweyn_en.qch \
         share/tweyn/tweyn_jp_index.qhc share/tweyn/tweyn_jp.qch \
         share/man/man1/tweyn.1.gz share/man/man1/tweyn-compare.1.gz \
         share/applications/tweyn.desktop share/metainfo/example.korvane.tweyn.metainfo.xml \
         share/icons/hicolor/scalable/apps/tweyn.svg; do
  [ -s "$usr/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/tweyn.png"
  [ -s "$icon" ] || fail "missing the ${size}x${size} icon"
  # PNG width and height from the IHDR chunk.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
[ -x "$usr/bin/tweyn" ] && [ -x "$usr/bin/tweyn-compare" ] || fail "the programs are not executable"

desktop-file-validate "$usr/share/applications/tweyn.desktop"
grep -q '^MimeType=.*image/png;' "$usr/share/applications/tweyn.desktop" || fail "the desktop entry opens no PNG"
grep -q '^Exec=tweyn %F$' "$usr/share/applications/tweyn.desktop" || fail "the desktop entry passes no files"
appstreamcli validate --no-net "$usr/share/metainfo/example.korvane.tweyn.metainfo.xml" >/dev/null \
  || fail "$(appstreamcli validate --no-net "$usr/share/metainfo/example.korvane.tweyn.metainfo.xml")"
for page in tweyn tweyn-compare; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || fail "man $page: $out"
  [ -z "$out" ] || fail "man $page warns: $out"
done

# The installed programs run from the prefix; the viewer's help lies where
# it looks once installed (the data directory, relative to the executable).
[ "$("$usr/bin/tweyn" --version)" = "tweyn $("$usr/bin/tweyn-compare" --version | awk '{print $2}')" ] \
  || fail "the versions of tweyn and tweyn-compare differ"
strings -el "$usr/bin/tweyn" | grep -F '/../share/tweyn/' >/dev/null || fail "the viewer does not look for its help in ../share/tweyn"
echo "check_install: ok"
