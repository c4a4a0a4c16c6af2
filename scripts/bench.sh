#!/usr/bin/env bash
# Builds the benchmarks, writes the frames they read (3840 x 2160 16-bit and
# 8-bit PNG, 1920 x 1080 JPEG, 1920 x 1080 and 320 x 240 16-bit and 8-bit
# PNG; plasma plus noise; two directories of 10 frames each per kind, and
# two of 20 16-bit PNGs for tweyn-compare), runs
# every benchmark under one Xvfb server and prints the ratios against the
# baselines timed in the same runs.
#
#   scripts/bench.sh [--cores2] [--runs N]
#
# --cores2   afterwards runs the decoder, end-to-end and comparison
#            benchmarks again pinned to two cores (taskset -c 0,1)
# --runs N   timed runs per figure of the end-to-end benchmark (default 9,
#            at least 5); figures are medians with the range of the runs
#
# The build goes to build/ (TWEYN_BENCH_BUILD overrides it); the frames are
# written to a temporary directory there and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cores2=0
runs=9
while [ $# -gt 0 ]; do
  case "$1" in
    --cores2) cores2=1 ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: scripts/bench.sh [--cores2] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

build=${TWEYN_BENCH_BUILD:-$root/build}
scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target bench_e2e bench_make_frames bench_decode bench_textures bench_texture_thread \
  bench_compare bench_cli tweyn-compare bench_difference bench_playback

frames=$(mktemp -d "$build/bench-frames.XXXXXX")
trap 'rm -rf "$frames"' EXIT
echo "== Writing frames to $frames"
seed=0
for kind in png16 png8 jpeg png16-1080 png8-1080 png16-320 png8-320; do
  for side in a b; do
    seed=$((seed + 1))
    mkdir -p "$frames/$kind/$side"
    "$build/bin/bench_make_frames" "$frames/$kind/$side" "$kind" "$seed" 10 &
  done
done
for side in a b; do
  mkdir -p "$frames/cli/$side"
  "$build/bin/bench_make_frames" "$frames/cli/$side" png16 "$((seed + 1))" 20 &
  seed=$((seed + 1))
done
wait

export LIBGL_ALWAYS_SOFTWARE=1
export BENCH_BIN="$build/bin" BENCH_FRAMES="$frames" BENCH_RUNS="$runs" BENCH_CORES2="$cores2"
export BENCH_LOG="$frames/log"
mkdir -p "$BENCH_LOG"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -uo pipefail
  status=0
  run() {  # name, command...
    local name=$1; shift
    echo; echo "######## $name"
    "$@" 2>&1 | grep -v "XDG_RUNTIME_DIR" | tee "$BENCH_LOG/$name.txt" || status=1
  }
  run decode "$BENCH_BIN/bench_decode"
  run textures "$BENCH_BIN/bench_textures"
  run texture-thread "$BENCH_BIN/bench_texture_thread" --runs 5
  run e2e "$BENCH_BIN/bench_e2e" "$BENCH_FRAMES" --runs "$BENCH_RUNS"
  run compare "$BENCH_BIN/bench_compare"
  run difference "$BENCH_BIN/bench_difference"
  run cli "$BENCH_BIN/bench_cli" "$BENCH_BIN/tweyn-compare" "$BENCH_FRAMES/cli/a" "$BENCH_FRAMES/cli/b" --runs 5
  run playback "$BENCH_BIN/bench_playback" --runs 5
  if [ "$BENCH_CORES2" = 1 ]; then
    run decode-2cores taskset -c 0,1 "$BENCH_BIN/bench_decode"
    run e2e-2cores taskset -c 0,1 "$BENCH_BIN/bench_e2e" "$BENCH_FRAMES" --runs "$BENCH_RUNS" \
      --only step,textures,channel,stats,readout
    run compare-2cores taskset -c 0,1 "$BENCH_BIN/bench_compare"
    run cli-2cores taskset -c 0,1 "$BENCH_BIN/bench_cli" "$BENCH_BIN/tweyn-compare" \
      "$BENCH_FRAMES/cli/a" "$BENCH_FRAMES/cli/b" --runs 5
    run playback-2cores taskset -c 0,1 "$BENCH_BIN/bench_playback" --runs 5
  fi

  # One createFreeTexture_MI into a kept texture / one glTexSubImage2D.
  texture_ratio() {
    awk '"'"'
      $1 ~ /^BM_SubImageReadyBuffer/ { base = $2 }
      $1 ~ /^BM_CreateFreeTexture_Reuse\/0/ { reuse = $2 }
      $1 ~ /^BM_CreateFreeTexture_First\/0/ { first = $2 }
      $1 ~ /^BM_InterleaveKeptBuffer1080\/8/ { plain8 = $2 }
      $1 ~ /^BM_InterleaveKeptBuffer1080\/16/ { plain16 = $2 }
      $1 ~ /^BM_BuildTexels1080\/8/ { build8 = $2 }
      $1 ~ /^BM_BuildTexels1080\/16/ { build16 = $2 }
      END {
        if (base > 0) printf "  one texture, storage kept %.2f x one sub-image; storage made %.2f x\n", reuse / base, first / base
        if (plain8 > 0 && plain16 > 0)
          printf "  1080p texels into fresh storage / a plain loop into kept storage: 8-bit %.2f x, 16-bit %.2f x (budget 1.5) %s\n", build8 / plain8, build16 / plain16, (build8 / plain8 <= 1.5 && build16 / plain16 <= 1.5) ? "ok" : "OVER"
      }
    '"'"' "$BENCH_LOG/textures.txt"
  }
  echo; echo "################ Ratios"
  echo "-- decoder (bench_decode)"
  sed -n "/^Decode \/ bare/,\$p" "$BENCH_LOG/decode.txt" || true
  echo "-- textures (bench_textures)"
  texture_ratio
  grep -E "^texture thread:" "$BENCH_LOG/texture-thread.txt" || true
  echo "-- end to end (bench_e2e)"
  sed -n "/== Summary/,\$p" "$BENCH_LOG/e2e.txt" | tail -n +2
  echo "-- comparison (bench_compare: engine / decode of the pair; bench_cli: tweyn-compare / sequential compare)"
  grep -E "ratio [0-9]" "$BENCH_LOG/compare.txt" "$BENCH_LOG/cli.txt" || true
  echo "-- difference view (bench_difference: per paint and per frame / one 4K texture upload)"
  grep -E "ratio [0-9]" "$BENCH_LOG/difference.txt" || true
  echo "-- playback and video (bench_playback)"
  grep -E "ratio|skipped|verdict|swapped" "$BENCH_LOG/playback.txt" || true
  if [ "$BENCH_CORES2" = 1 ]; then
    echo "-- two cores (taskset -c 0,1)"
    sed -n "/^Decode \/ bare/,\$p" "$BENCH_LOG/decode-2cores.txt" || true
    sed -n "/== Summary/,\$p" "$BENCH_LOG/e2e-2cores.txt" | tail -n +2
    grep -E "ratio [0-9]" "$BENCH_LOG/compare-2cores.txt" "$BENCH_LOG/cli-2cores.txt" || true
    grep -E "ratio|skipped|verdict|swapped" "$BENCH_LOG/playback-2cores.txt" || true
  fi
  exit $status
'
