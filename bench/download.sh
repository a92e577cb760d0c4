#!/usr/bin/env bash
# Downloads from nginx on loopback: 20,000 files of 1 to 64 KiB, and one 1 GiB file, by ze-update
# against aria2c with 24 connections and checksum checks, and against curl --parallel with 24
# followed by sha256sum -c. Then the same under ze-update's --limit-rate, over at least 10 s.
# Usage: bench/download.sh [FILES] [BIG_MIB] (BIG_MIB 0: no big file)
source "$(dirname "$0")/lib.sh"
files="${1:-20000}"
big_mib="${2:-1024}"
run_case() {  # NAME SOURCE
  local name="$1" source="$2"
  build/ze-publish "$source" "$BENCH_WORK/pub-$name" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
  start_nginx "$BENCH_WORK/pub-$name" "$((18000 + RANDOM % 1000))"
  local bytes; bytes=$(du -sb "$source" | cut -f1)
  local count; count=$(find "$source" -type f | wc -l)
  # aria2c's input: every file's address, its place and its SHA-256 to check.
  tail -n +2 "$BENCH_WORK/pub-$name/content/content-index.txt" | while IFS=$'\t' read -r path size digest; do
    printf '%s/content/%s\n  out=%s\n  checksum=sha-256=%s\n' "$NGINX_URL" "$path" "$path" "$digest"
  done >"$BENCH_WORK/aria-$name.txt"
  # curl's input: every file's address and place; sha256sum's: every digest and place.
  tail -n +2 "$BENCH_WORK/pub-$name/content/content-index.txt" | while IFS=$'\t' read -r path size digest; do
    printf 'url = "%s/content/%s"\noutput = "%s"\n' "$NGINX_URL" "$path" "$path"
  done >"$BENCH_WORK/curl-$name.txt"
  tail -n +2 "$BENCH_WORK/pub-$name/content/content-index.txt" | awk -F'\t' '{ print $3 "  " $1 }' \
    >"$BENCH_WORK/sums-$name.txt"
  echo "== $name: $count files, $((bytes / 1048576)) MiB from nginx on loopback"
  rm -rf "$BENCH_WORK/game"; sync
  local t; t=$(now_ns)
  build/ze-update --folder "$BENCH_WORK/game" --content-url "$NGINX_URL" --lang en >/dev/null
  local ours; ours=$(seconds_since "$t")
  report "ze-update" "$ours" "$bytes"
  rm -rf "$BENCH_WORK/curl"; mkdir -p "$BENCH_WORK/curl"; sync
  t=$(now_ns)
  (cd "$BENCH_WORK/curl" && curl -s --no-progress-meter --fail --parallel --parallel-max 24 --create-dirs -K "$BENCH_WORK/curl-$name.txt" &&
    sha256sum --quiet -c "$BENCH_WORK/sums-$name.txt")
  local theirs; theirs=$(seconds_since "$t")
  report "curl --parallel-max 24, then sha256sum -c" "$theirs" "$bytes"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio: %.2f x curl and sha256sum (goal for small files: at most 0.6 x)\n", a / b }'
  rm -rf "$BENCH_WORK/curl"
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
if [ "$big_mib" -gt 0 ]; then
  mkdir -p "$BENCH_WORK/big"
  head -c "$((big_mib * 1048576))" /dev/urandom >"$BENCH_WORK/big/game.pak"
  run_case big "$BENCH_WORK/big"
fi

# One cap over every worker: the rate kept over a run of at least 10 s, against the cap.
cap=$((4 * 1048576))
mkdir -p "$BENCH_WORK/capped"
make_files "$BENCH_WORK/capped" 200 262144 262144
build/ze-publish "$BENCH_WORK/capped" "$BENCH_WORK/pub-capped" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
start_nginx "$BENCH_WORK/pub-capped" "$((19000 + RANDOM % 1000))"
capped_bytes=$(du -sb "$BENCH_WORK/capped" | cut -f1)
t=$(now_ns)
build/ze-update --folder "$BENCH_WORK/game-capped" --content-url "$NGINX_URL" --lang en --limit-rate 4M >/dev/null
s=$(seconds_since "$t")
echo "== cap of 4 MiB/s over 24 workers: $((capped_bytes / 1048576)) MiB"
report "ze-update --limit-rate 4M" "$s" "$capped_bytes"
awk -v b="$capped_bytes" -v s="$s" -v c="$cap" 'BEGIN { printf "kept %.1f %% of the cap (goal: within 10 %%)\n", 100 * b / s / c }'
kill "${BENCH_PIDS[-1]}" 2>/dev/null || true
