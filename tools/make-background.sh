#!/usr/bin/env bash
# Regenerates resources/background.jpg, the built-in background picture: 800 x 400, baseline JPEG.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 tools/make-background.py | convert ppm:- -quality 88 -interlace none -strip resources/background.jpg
identify resources/background.jpg
