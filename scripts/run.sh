#!/usr/bin/env bash
# Installs what is missing, builds the viewer and its help (no tests or
# benchmarks), and starts it; arguments go to the viewer:
#
#   scripts/run.sh [A B]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --viewer
exec build/bin/tweyn "$@"
