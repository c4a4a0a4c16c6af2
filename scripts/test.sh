#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under one
# Xvfb server (GL panes need a real X display; Mesa llvmpipe renders).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export LIBGL_ALWAYS_SOFTWARE=1
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j"$jobs" "$@"
