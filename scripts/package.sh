#!/usr/bin/env bash
# Builds the Debian package of the viewer and tweyn-compare in a tree of
# its own, build-package/ (Release, no tests or benchmarks), and prints
# the path of the .deb:
#
#   scripts/package.sh              then: sudo apt install ./build-package/tweyn_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTWEYN_BUILD_TESTS=OFF -DTWEYN_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/tweyn_*.deb
