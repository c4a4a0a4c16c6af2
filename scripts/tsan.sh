#!/usr/bin/env bash
# Builds the multi-threaded parts' tests and the stress programs with
# ThreadSanitizer (clang) into build-tsan/ and runs them under one Xvfb
# server. Fails on any race, lock-order or thread-leak report that
# tests/tsan.supp does not name; that file only holds reports proven to lie
# inside Qt, Mesa or ImageMagick. OpenMP teams are held to one thread: the
# OpenMP runtimes' barriers are invisible to TSan, so the texture
# interleaving and ImageMagick run their parallel loops on one thread here.
#
#   scripts/tsan.sh [stress-seconds]     (default 60)
#
# XVFB_DISPLAY=N uses server number N instead of a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build=$root/build-tsan

scripts/install-deps.sh clang libclang-rt-14-dev libomp-14-dev

# What runs under TSan: the tests of the threaded code (the video reader,
# the frame sources and the frame cache among them) and the stress
# programs. Names that do not exist in this tree are skipped.
wanted=(
  tst_matrix tst_decode tst_image_compare tst_compare_metrics tst_compare_cli
  tst_decoder_paths tst_frame_loading tst_frame_navigation tst_frame_pipeline tst_differences
  tst_video_decode tst_frame_source tst_frame_cache tst_compare_videos tst_playback tst_movies
  tst_texture_uploads tst_ahead_scheduling tst_window_stress tst_compare_stress
)

flags="-fsanitize=thread -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DTWEYN_BUILD_BENCH=OFF \
  -DTWEYN_STRESS_SECONDS="$seconds" >/dev/null

known=$(ninja -C "$build" -t targets all | sed -n 's/^\([^:/]*\): .*/\1/p' | sort -u)
tests=()
for name in "${wanted[@]}"; do
  if grep -qx "$name" <<<"$known"; then tests+=("$name"); fi
done
# Helpers the tests run (the CLI) are built with them.
extra=()
for name in tweyn-compare; do
  if grep -qx "$name" <<<"$known"; then extra+=("$name"); fi
done
echo "tsan: building ${tests[*]} ${extra[*]}"
start=$(date +%s)
cmake --build "$build" -j"$(nproc)" --target "${tests[@]}" "${extra[@]}"
echo "tsan: built in $(( $(date +%s) - start )) s"

export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:print_suppressions=1:second_deadlock_stack=1:history_size=4:exitcode=66:report_thread_leaks=1:ignore_noninstrumented_modules=1"
export OMP_THREAD_LIMIT=1 OMP_TOOL=disabled
# llvmpipe rasterizes on the calling thread: Mesa's own worker threads and
# their uninstrumented hand-offs stay out of the process.
export LP_NUM_THREADS=0
export LIBGL_ALWAYS_SOFTWARE=1
export TWEYN_STRESS_SECONDS=$seconds

regex="^($(IFS='|'; echo "${tests[*]}"))\$"
if [ -n "${XVFB_DISPLAY:-}" ]; then
  server=(-n "$XVFB_DISPLAY")
else
  server=(-a)
fi
start=$(date +%s)
status=0
xvfb-run "${server[@]}" -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build" -R "$regex" --output-on-failure -j2 || status=1
echo "tsan: ran ${#tests[@]} programs in $(( $(date +%s) - start )) s"
if [ $status -ne 0 ]; then
  echo "tsan: FAILED (reports above; logs in $build/Testing/Temporary)" >&2
fi
exit $status
