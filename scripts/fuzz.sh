#!/usr/bin/env bash
# Builds the fuzzers with clang into build-fuzz/ and runs each harness for a
# share of the given time (default 600 s): the loader and the differential
# decoder harness a third each, the catalogue lookup and the version reader
# a sixth each. Fails when a
# harness finds a crash, a broken contract, a leak, a timeout or an
# out-of-memory; the input is then kept in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
total=${1:-600}
build=$root/build-fuzz

# Tools: the project's build dependencies, clang and its fuzzer runtime.
scripts/install-deps.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j6

# Seeds are written afresh; what the fuzzers find accumulates in work/.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/loader" "$seeds/xml" "$build/work" "$build/artifacts"
"$build/bin/make_bad_fixtures" --images "$seeds/loader"
"$build/bin/make_bad_fixtures" --xml "$seeds/xml"
if compgen -G "resources/Files/*.xml" >/dev/null; then
  cp resources/Files/*.xml "$seeds/xml/"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:handle_abort=1:quarantine_size_mb=64:allocator_release_to_os_interval_ms=500"
# Leaks are checked per input by libFuzzer; the check at exit is left out
# (its thread-stopping tracer can die at process exit on some kernels).
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=1:leak_check_at_exit=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
export QT_QPA_PLATFORM=offscreen

run() {
  local name=$1 seconds=$2 seed_dir=$3
  [ "$seconds" -lt 1 ] && seconds=1
  if [ ! -x "$build/bin/$name" ]; then
    echo "fuzz: $name was not built" >&2
    return 1
  fi
  mkdir -p "$build/work/$name"
  echo "fuzz: $name for ${seconds}s"
  local attempt
  for attempt in 1 2; do
    if "$build/bin/$name" "$build/work/$name" "$seed_dir" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name-" 2>"$build/$name.log"; then
      break
    fi
    # LeakSanitizer's own thread-stopping tracer sometimes dies (a fault of
    # the tool on some kernels, not a finding): run once more. Anything a
    # sanitizer or libFuzzer reports about our code fails at once.
    if [ "$attempt" -eq 1 ] && grep -q 'LeakSanitizer has encountered a fatal error' "$build/$name.log" \
        && ! grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|ERROR: libFuzzer' "$build/$name.log"; then
      echo "fuzz: $name: the leak checker itself failed; running again" >&2
      continue
    fi
    echo "fuzz: $name FAILED (see $build/$name.log)" >&2
    tail -n 60 "$build/$name.log" >&2
    return 1
  done
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)' "$build/$name.log" || true
}

status=0
run fuzz_loader $((total / 3)) "$seeds/loader" || status=1
run fuzz_decoders $((total / 3)) "$seeds/loader" || status=1
run fuzz_catalogue $((total / 6)) "$seeds/xml" || status=1
run fuzz_version $((total / 6)) "$seeds/xml" || status=1
if [ $status -eq 0 ]; then
  echo "fuzz: no failure in ${total}s"
fi
exit $status
