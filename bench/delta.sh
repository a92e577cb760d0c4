#!/usr/bin/env bash
# Patching by chunks on loopback, ze-devserver holding each answer 20 ms: a 256 MiB archive with
# 1 MiB inserted at its start and 1 MiB overwritten in its middle, patched by chunks against the
# same update downloaded whole; a repair of one bad byte in a 128 MiB file; and publishing a new
# version of a 2 GiB game with --chunks against hashing the game with sha256sum on every core.
# Page cache warm. RATE (as ze-update --limit-rate takes it, 0 for none) caps the timed updates'
# downloads together, as a player's link would; GAME_MIB 0 leaves out the publishing.
# Usage: bench/delta.sh [ARCHIVE_MIB] [GAME_MIB] [LATENCY_MS] [RATE]
# bench/delta.sh workloads [SCALE] compares the engine with its peers instead (delta_workloads.sh).
[ "${1:-}" = workloads ] && exec bash "$(dirname "$0")/delta_workloads.sh" "${@:2}"
source "$(dirname "$0")/lib.sh"
archive_mib="${1:-256}"
game_mib="${2:-2048}"
latency="${3:-20}"
rate="${4:-0}"
mib=1048576
sign=(--root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key)

# edit FILE: 1 MiB of new bytes inserted at the start, 1 MiB of the middle overwritten.
edit() {
  python3 - "$1" <<'PY'
import os, sys
path = sys.argv[1]
data = open(path, "rb").read()
middle = len(data) // 2
data = os.urandom(1 << 20) + data[:middle] + os.urandom(1 << 20) + data[middle + (1 << 20):]
open(path, "wb").write(data)
PY
}
served() { curl -s "$1/_dev/bytes"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

limit=(); [ "$rate" != 0 ] && limit=(--limit-rate "$rate")
echo "== update of a ${archive_mib} MiB archive: 1 MiB inserted at the start, 1 MiB overwritten in the middle (latency $latency ms, cap $rate)"
mkdir -p "$BENCH_WORK/v1/Data"
head -c "$((archive_mib * mib))" /dev/urandom >"$BENCH_WORK/v1/Data/archive.pak"
echo client >"$BENCH_WORK/v1/Main.exe"
cp -a "$BENCH_WORK/v1" "$BENCH_WORK/v2"
edit "$BENCH_WORK/v2/Data/archive.pak"
for kind in whole chunks; do
  flag=(); [ "$kind" = chunks ] && flag=(--chunks)
  build/ze-publish "$BENCH_WORK/v1" "$BENCH_WORK/pub-$kind" "${flag[@]}" "${sign[@]}" >/dev/null
  start_devserver "$BENCH_WORK/pub-$kind" --latency "$latency"
  declare "url_$kind=$DEV_URL"
  build/ze-update --folder "$BENCH_WORK/game-$kind" --content-url "$DEV_URL" --lang en >/dev/null
done
t=$(now_ns)
build/ze-publish "$BENCH_WORK/v2" "$BENCH_WORK/pub-chunks" --chunks "${sign[@]}" | sed 's/^/  ze-publish: /'
report "publish v2 with --chunks" "$(seconds_since "$t")"
build/ze-publish "$BENCH_WORK/v2" "$BENCH_WORK/pub-whole" "${sign[@]}" >/dev/null
for kind in whole chunks; do
  url_var="url_$kind"; url="${!url_var}"
  before=$(served "$url")
  sync
  t=$(now_ns)
  build/ze-update --folder "$BENCH_WORK/game-$kind" --content-url "$url" --lang en "${limit[@]}" | tail -1 | sed 's/^/  ze-update: /'
  s=$(seconds_since "$t")
  declare "time_$kind=$s"
  report "update, $kind files ($(mb $(( $(served "$url") - before ))) served)" "$s"
done
cmp "$BENCH_WORK/game-chunks/Data/archive.pak" "$BENCH_WORK/v2/Data/archive.pak"
awk -v c="$time_chunks" -v w="$time_whole" 'BEGIN { printf "%-44s %8.2f\n", "time by chunks / time whole", c / w }'

echo "== repair of one bad byte in 128 MiB"
mkdir -p "$BENCH_WORK/r1/Data"
head -c "$((128 * mib))" /dev/urandom >"$BENCH_WORK/r1/Data/big.pak"
build/ze-publish "$BENCH_WORK/r1" "$BENCH_WORK/pub-repair" --chunks "${sign[@]}" >/dev/null
start_devserver "$BENCH_WORK/pub-repair" --latency "$latency"
build/ze-update --folder "$BENCH_WORK/game-repair" --content-url "$DEV_URL" --lang en >/dev/null
printf '\xff' | dd of="$BENCH_WORK/game-repair/Data/big.pak" bs=1 seek=$((77 * mib + 12345)) conv=notrunc status=none
before=$(served "$DEV_URL")
sync
t=$(now_ns)
build/ze-update --folder "$BENCH_WORK/game-repair" --content-url "$DEV_URL" --repair --lang en | tail -1 | sed 's/^/  ze-update: /'
report "repair ($(mb $(( $(served "$DEV_URL") - before ))) served)" "$(seconds_since "$t")"
cmp "$BENCH_WORK/game-repair/Data/big.pak" "$BENCH_WORK/r1/Data/big.pak"

[ "$game_mib" -gt 0 ] || exit 0
echo "== publishing a new version of a ${game_mib} MiB game with --chunks (free: $(df -h --output=avail "$BENCH_WORK" | tail -1 | tr -d ' '))"
count=$(( (game_mib + 255) / 256 ))
mkdir -p "$BENCH_WORK/game-src/Data"
for i in $(seq 1 "$count"); do
  head -c "$(( game_mib * mib / count ))" /dev/urandom >"$BENCH_WORK/game-src/Data/archive-$i.pak"
done
t=$(now_ns)
build/ze-publish "$BENCH_WORK/game-src" "$BENCH_WORK/pub-game" --chunks "${sign[@]}" >/dev/null
report "first publication with --chunks" "$(seconds_since "$t")" "$((game_mib * mib))"
edit "$BENCH_WORK/game-src/Data/archive-1.pak"
edit "$BENCH_WORK/game-src/Data/archive-$count.pak"
sync
t=$(now_ns)
build/ze-publish "$BENCH_WORK/game-src" "$BENCH_WORK/pub-game" --chunks "${sign[@]}" | sed 's/^/  ze-publish: /'
publish=$(seconds_since "$t")
report "new version (2 archives edited) with --chunks" "$publish" "$((game_mib * mib))"
t=$(now_ns)
find "$BENCH_WORK/game-src" -type f -print0 | xargs -0 -P "$(nproc)" -n 1 sha256sum >/dev/null
hash=$(seconds_since "$t")
report "find | xargs -P$(nproc) sha256sum" "$hash" "$((game_mib * mib))"
awk -v p="$publish" -v h="$hash" 'BEGIN { printf "%-44s %8.2f\n", "publish / hash", p / h }'
