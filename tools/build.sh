#!/usr/bin/env bash
# Configures and builds the project into a build folder: tools/build.sh [DIR [extra cmake args...]].
# A development build: warnings are errors unless the extra arguments say -DZE_WERROR=OFF.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja -DZE_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
