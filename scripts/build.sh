#!/usr/bin/env bash
# Configures and builds Tweyn into build/: everything (tests and benchmarks
# included), or with --viewer only what running the viewer needs (tweyn,
# tweyn-compare, the help collections and the compressed man pages).
# Further arguments go to the cmake configuration.
#
#   scripts/build.sh [--viewer] [cmake option ...]
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = "--viewer" ]; then
  shift
  targets=(--target tweyn tweyn-compare tweyn_help tweyn_docs)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)" "${targets[@]}"
