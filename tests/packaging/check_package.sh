#!/usr/bin/env bash
# The Debian package made by cpack from a built tree: its control fields,
# dependencies that name only Debian packages present here in the versions
# asked for, the files a user needs, a clean lintian report, and programs
# that run from the unpacked package.
#
#   check_package.sh <build-dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/out/tweyn_*_amd64.deb)

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tweyn ] || fail "package name $(field Package)"
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "section $(field Section)"
# Here-strings, not pipes: grep -q stops reading early, and pipefail
# would take the writer's SIGPIPE for a failure.
info=$(dpkg-deb --info "$deb")
grep -q '^ Description: compare two images' <<<"$info" || fail "no synopsis"

# Every dependency is met by a Debian package installed here in the
# version asked for, or (an alternative such as libqt5gui5-gles beside
# libqt5gui5) at least known to apt.
depends=$(field Depends)
for lib in libqt5widgets5 libqt5help5 libqt5opengl5 libmagick++-6.q16-8 libpng16-16 libqt5sql5-sqlite; do
  grep -q "\\b$lib\\b" <<<"$depends" || fail "no dependency on $lib: $depends"
done
met() {  # one alternative, "name" or "name (op version)"
  local name=${1%% *} version installed
  version=$(echo "$1" | sed -n 's/.*(\(.*\)).*/\1/p')
  installed=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)
  [[ "$installed" == "install ok installed "* ]] || return 1
  [ -z "$version" ] || dpkg --compare-versions "${installed##* }" "${version%% *}" "${version#* }"
}
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$' | while read -r dep; do
  ok=""
  IFS='|' read -ra alternatives <<<"$dep"
  for alt in "${alternatives[@]}"; do
    alt=$(echo "$alt" | sed 's/^ *//; s/ *$//')
    if met "$alt"; then ok=1; break; fi
  done
  if [ -z "$ok" ]; then
    for alt in "${alternatives[@]}"; do
      alt=$(echo "$alt" | sed 's/^ *//; s/ *$//')
      apt-cache show --no-all-versions "${alt%% *}" >/dev/null 2>&1 && ok=1 && break
    done
  fi
  [ -n "$ok" ] || fail "dependency $dep is met by no Debian package here"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/tweyn ./usr/bin/tweyn-compare ./usr/share/tweyn/tweyn_en_index.qhc ./usr/share/tweyn/tweyn_en.qch \
         ./usr/share/tweyn/tweyn_jp_index.qhc ./usr/share/tweyn/tweyn_jp.qch ./usr/share/man/man1/tweyn.1.gz \
         ./usr/share/man/man1/tweyn-compare.1.gz ./usr/share/applications/tweyn.desktop \
         ./usr/share/metainfo/example.korvane.tweyn.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/tweyn.png \
         ./usr/share/icons/hicolor/scalable/apps/tweyn.svg ./usr/share/doc/tweyn/copyright \
         ./usr/share/doc/tweyn/changelog.Debian.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
echo "$contents" | grep -v '^\./usr/' | grep -v '^\./$' && fail "files outside /usr"

# Errors and warnings fail; the package is not meant for the Debian archive,
# so it closes no ITP bug.
lintian --suppress-tags initial-upload-closes-no-bugs "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^(E|W): ' "$work/lintian.log"; then fail "lintian reports the above"; fi

dpkg-deb -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/tweyn" --version)" = "tweyn $(field Version | cut -d- -f1)" ] || fail "the packaged viewer does not run"
"$work/root/usr/bin/tweyn-compare" --version >/dev/null || fail "the packaged tweyn-compare does not run"
echo "check_package: ok ($(basename "$deb"))"
