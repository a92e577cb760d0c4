#!/usr/bin/env bash
# Repair (hash every file) of about 2 GiB of files of mixed sizes, against sha256sum on all cores
# over the same files (xargs -P). Usage: bench/repair.sh [MIB]
source "$(dirname "$0")/lib.sh"
mib="${1:-2048}"
# Mixed sizes: many small files, some medium ones, a few large ones.
make_files "$BENCH_WORK/source/small" 6000 1 65536
make_files "$BENCH_WORK/source/medium" 400 65536 4194304
rest=$(( mib * 1048576 - $(du -sb "$BENCH_WORK/source" | cut -f1) ))
make_files "$BENCH_WORK/source/large" 6 $(( rest / 6 )) $(( rest / 6 ))
bytes=$(du -sb "$BENCH_WORK/source" | cut -f1)
build/ze-publish "$BENCH_WORK/source" "$BENCH_WORK/published" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
start_devserver "$BENCH_WORK/published"
cp -a "$BENCH_WORK/source" "$BENCH_WORK/game"
cores=$(nproc)
echo "repair of $(find "$BENCH_WORK/game" -type f | wc -l) files, $((bytes / 1048576)) MiB, $cores cores (page cache warm, best of 2)"
build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL" --repair --lang en >/dev/null
best_repair=999999; best_peer=999999
for _ in 1 2; do
  t=$(now_ns); build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL" --repair --lang en >/dev/null
  s=$(seconds_since "$t"); best_repair=$(awk -v a="$s" -v b="$best_repair" 'BEGIN { print (a < b) ? a : b }')
  t=$(now_ns); find "$BENCH_WORK/game" -type f -print0 | xargs -0 -P "$cores" -n 64 sha256sum >/dev/null
  s=$(seconds_since "$t"); best_peer=$(awk -v a="$s" -v b="$best_peer" 'BEGIN { print (a < b) ? a : b }')
done
report "ze-update --repair" "$best_repair" "$bytes"
report "find | xargs -P$cores sha256sum" "$best_peer" "$bytes"
