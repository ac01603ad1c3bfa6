#!/usr/bin/env bash
# Builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset developer >/dev/null
cmake --build --preset developer
./build/developer/bin/velto-client "$@"
