#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Usage: scripts/test.sh [preset] (default: developer)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-developer}
bash scripts/setup.sh
source scripts/compiler-cache.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
