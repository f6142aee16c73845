#!/usr/bin/env bash
# Sets the machine up and builds clipvane.exe (the Windows preset); used by run.sh and bundle.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target clipvane
