#!/usr/bin/env bash
# Frame benchmark: every gallery state painted FRAMES times (300 unless given) at 96 and 144 DPI on
# one core; prints the median and 95th percentile milliseconds per frame.
# Usage: bench/frame.sh [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh build >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/Data"
touch "$work/game/Main.exe"
python3 tools/gallery/states.py "$work/states" "$work/game"
taskset -c 0 build/bench_frame "$work/states" "${1:-300}"
