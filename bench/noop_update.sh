#!/usr/bin/env bash
# A no-op update of an up-to-date folder of 100,000 files against a plain stat walk of the same
# files (find -printf '%s'). Usage: bench/noop_update.sh [FILES]
source "$(dirname "$0")/lib.sh"
files="${1:-100000}"
make_files "$BENCH_WORK/source" "$files" 1 2048
build/ze-publish "$BENCH_WORK/source" "$BENCH_WORK/published" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
start_devserver "$BENCH_WORK/published"
cp -a "$BENCH_WORK/source" "$BENCH_WORK/game"
# The first run hashes every file once and writes the record; the runs timed below trust it.
build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL" --lang en >/dev/null
echo "no-op update of $files files (page cache warm, best of 5)"
best_update=999999; best_walk=999999
for _ in 1 2 3 4 5; do
  t=$(now_ns); build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL" --lang en >/dev/null
  s=$(seconds_since "$t"); best_update=$(awk -v a="$s" -v b="$best_update" 'BEGIN { print (a < b) ? a : b }')
  t=$(now_ns); find "$BENCH_WORK/game" -type f -printf '%s\n' >/dev/null
  s=$(seconds_since "$t"); best_walk=$(awk -v a="$s" -v b="$best_walk" 'BEGIN { print (a < b) ? a : b }')
done
report "ze-update (no-op)" "$best_update"
report "find -printf '%s' (stat walk)" "$best_walk"
awk -v a="$best_update" -v b="$best_walk" 'BEGIN { printf "ratio: %.2f x the walk (goal: at most 1.3 x for 20,000 files)\n", a / b }'
