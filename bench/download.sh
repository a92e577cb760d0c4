#!/usr/bin/env bash
# Downloads from nginx on loopback: 20,000 files of 1 to 64 KiB, and one 1 GiB file, by ze-update
# against aria2c with 24 connections and checksum checks. Usage: bench/download.sh [FILES] [BIG_MIB]
source "$(dirname "$0")/lib.sh"
files="${1:-20000}"
big_mib="${2:-1024}"
run_case() {  # NAME SOURCE
  local name="$1" source="$2"
  build/ze-publish "$source" "$BENCH_WORK/pub-$name" --sign build/release-dev.key >/dev/null
  start_nginx "$BENCH_WORK/pub-$name" "$((18000 + RANDOM % 1000))"
  local bytes; bytes=$(du -sb "$source" | cut -f1)
  local count; count=$(find "$source" -type f | wc -l)
  # aria2c's input: every file's address, its place and its SHA-256 to check.
  tail -n +2 "$BENCH_WORK/pub-$name/content/content-index.txt" | while IFS=$'\t' read -r path size digest; do
    printf '%s/content/%s\n  out=%s\n  checksum=sha-256=%s\n' "$NGINX_URL" "$path" "$path" "$digest"
  done >"$BENCH_WORK/aria-$name.txt"
  echo "== $name: $count files, $((bytes / 1048576)) MiB from nginx on loopback"
  rm -rf "$BENCH_WORK/game"; sync
  local t; t=$(now_ns)
  build/ze-update --folder "$BENCH_WORK/game" --content-url "$NGINX_URL" --lang en >/dev/null
  report "ze-update" "$(seconds_since "$t")" "$bytes"
  rm -rf "$BENCH_WORK/aria"; sync
  t=$(now_ns)
  aria2c -q -j 24 -x 1 --check-integrity=true --allow-overwrite=true --auto-file-renaming=false \
    --file-allocation=none --console-log-level=error -d "$BENCH_WORK/aria" -i "$BENCH_WORK/aria-$name.txt"
  report "aria2c -j24 with checksums" "$(seconds_since "$t")" "$bytes"
  if [ "$count" -eq 1 ]; then
    rm -rf "$BENCH_WORK/aria"; sync
    t=$(now_ns)
    aria2c -q -x 16 -s 16 -k 1M --check-integrity=true --allow-overwrite=true --auto-file-renaming=false \
      --file-allocation=none --console-log-level=error -d "$BENCH_WORK/aria" -i "$BENCH_WORK/aria-$name.txt"
    report "aria2c -x16 -s16 (split) with checksum" "$(seconds_since "$t")" "$bytes"
  fi
  kill "${BENCH_PIDS[-1]}" 2>/dev/null || true
  rm -rf "$BENCH_WORK/aria" "$BENCH_WORK/game"
}
make_files "$BENCH_WORK/small" "$files" 1024 65536
run_case small "$BENCH_WORK/small"
mkdir -p "$BENCH_WORK/big"
head -c "$((big_mib * 1048576))" /dev/urandom >"$BENCH_WORK/big/game.pak"
run_case big "$BENCH_WORK/big"
