#!/usr/bin/env bash
# Makes the README's picture: the viewer started as `tweyn A B` on two
# renders of one scene that differ (a moved ball, a recoloured box, softer
# floor stripes), in the Wiper mode with the line across the ball, on a
# screen of its own under Xvfb, with fresh settings.
#
#   scripts/screenshot.sh [output.png]     (default docs/screenshot.png)
#
# TWEYN names the viewer to run; without it the viewer is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [ -z "${TWEYN_SCREENSHOT_DISPLAY:-}" ]; then
  if [ -z "${TWEYN:-}" ]; then
    scripts/build.sh --viewer >/dev/null
    TWEYN="$PWD/build/bin/tweyn"
  fi
  export TWEYN TWEYN_SCREENSHOT_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$out"
fi

work=$(mktemp -d /tmp/tweyn-XXXX)
viewer=""
cleanup() {
  if [ -n "$viewer" ]; then
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/v1.0" "$work/v1.1" "$work/home/.config" "$work/run"
first="$work/v1.0/frame_0001.png"
second="$work/v1.1/frame_0001.png"
scripts/screenshot-pictures.py "$first" "$second"
chmod 700 "$work/run"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  LIBGL_ALWAYS_SOFTWARE=1 "$TWEYN" -geometry 1240x760+0+0 "$first" "$second" \
  >"$work/viewer.log" 2>&1 &
viewer=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Korvane - Tweyn' | head -n 1)
[ -n "$window" ] || { echo "screenshot: the viewer's window did not appear" >&2; cat "$work/viewer.log" >&2; exit 1; }

# The wiper follows the pointer over the image pane: put it across the
# ball, where the two renders differ, which the readout then shows.
xdotool mousemove --window "$window" 272 440
# Shot until three in a row are the same: the pair is loaded and drawn.
same=0
previous=""
for _ in $(seq 1 60); do
  kill -0 "$viewer" 2>/dev/null || { echo "screenshot: the viewer ended" >&2; cat "$work/viewer.log" >&2; exit 1; }
  import -window "$window" "$work/shot.png"
  sum=$(md5sum <"$work/shot.png")
  if [ "$sum" = "$previous" ]; then
    same=$((same + 1))
    [ "$same" -ge 2 ] && break
  else
    same=0
  fi
  previous=$sum
  sleep 0.5
done
[ "$same" -ge 2 ] || { echo "screenshot: the window did not settle" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
cp "$work/shot.png" "$out"
echo "$out"
