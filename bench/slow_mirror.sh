#!/usr/bin/env bash
# A mirror that trickles: the launcher's first install of one FILE_MIB file, and of COUNT files
# of 256 KiB, from a published game whose only mirror sends each answer at RATE bytes per second
# while the service base is healthy. Prints each install's time and the bytes the mirror sent; an
# install still running after LIMIT seconds is ended there and said so.
# Usage: bench/slow_mirror.sh [RATE] [FILE_MIB] [COUNT] [LIMIT]
source "$(dirname "$0")/lib.sh"
rate="${1:-1500}"
file_mib="${2:-8}"
count="${3:-24}"
limit="${4:-300}"

run_case() {  # NAME: publishes $BENCH_WORK/src-NAME with a trickling mirror and installs it
  local name="$1" out="$BENCH_WORK/pub-$1" mirror_port=$((20000 + RANDOM % 1000))
  mkdir -p "$out"
  build/ze-devserver --root "$out" --port "$mirror_port" --fault "/content/Data/*=slow:$rate" >/dev/null 2>&1 &
  BENCH_PIDS+=($!)
  build/ze-publish "$BENCH_WORK/src-$name" "$out" --mirror "http://127.0.0.1:$mirror_port/" \
    --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
  start_devserver "$out"
  local bytes; bytes=$(du -sb "$BENCH_WORK/src-$name" | cut -f1)
  local t; t=$(now_ns)
  if timeout "$limit" build/ze-update --folder "$BENCH_WORK/game-$name" --content-url "$DEV_URL" --lang en >/dev/null; then
    report "$name" "$(seconds_since "$t")"
  else
    report "$name (not done, ended)" "$(seconds_since "$t")"
  fi
  echo "  the mirror sent $(curl -s "http://127.0.0.1:$mirror_port/_dev/bytes") bytes of $bytes"
}

echo "== a mirror at $rate B/s, the service base healthy"
mkdir -p "$BENCH_WORK/src-one/Data" "$BENCH_WORK/src-many/Data"
head -c $((file_mib << 20)) /dev/urandom >"$BENCH_WORK/src-one/Data/big.bin"
for i in $(seq 1 "$count"); do head -c 262144 /dev/urandom >"$BENCH_WORK/src-many/Data/f$i.bin"; done
run_case one
run_case many
