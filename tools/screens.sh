#!/usr/bin/env bash
# Renders the gallery of window states into PNG files with ze-render, without a display: every
# state in Vietnamese and English at 96 and 144 DPI. Usage: tools/screens.sh [OUT_DIR [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screens}"
build="${2:-build}"
bash tools/build.sh "$build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A game folder with a client and its data, for the states that offer to play without updating.
mkdir -p "$work/game/Data"
touch "$work/game/Main.exe"
python3 tools/gallery/states.py "$work/states" "$work/game"
mkdir -p "$out"
for state in "$work"/states/*.json; do
  name=$(basename "$state" .json)
  for dpi in 96 144; do
    "$build/ze-render" "$state" "$out/$name-$dpi.png" --dpi "$dpi"
  done
done
echo "$(ls "$out"/*.png | wc -l) pictures in $out"
