#!/usr/bin/env bash
# First install of 10,000 files (about 1 GiB) through ze-devserver on loopback holding each answer
# for 0, 20 and 80 ms, one round trip per request as players 20 to 100 ms from the server pay it:
# ze-update through packs, ze-update file by file (the same files published without packs), and
# curl streaming tars of the same files, grouped as the packs are, into tar (4 at once, as the
# pack installer has 4 workers). Goals: packs at least 3 times faster than file by file at 20 ms,
# and within 1.5 times curl | tar. Last, at 20 ms, a first install killed half-way and run again:
# what the second run fetches.
# Usage: bench/packs.sh [FILES] [PACK_MIB] [LATENCY_MS...]
source "$(dirname "$0")/lib.sh"
files="${1:-10000}"
pack_mib="${2:-64}"
latencies=("${@:3}")
[ ${#latencies[@]} -gt 0 ] || latencies=(0 20 80)
www="$BENCH_WORK/www"
mkdir -p "$www"

# 1,024 to 213,720 bytes each: 10,000 of them make about 1 GiB.
make_files "$BENCH_WORK/src" "$files" 1024 213720
bytes=$(du -sb --apparent-size "$BENCH_WORK/src" | cut -f1)
# The release signs the mirror file too, so the mirror is named at publishing: every server below
# listens on this port.
port=$((20000 + RANDOM % 1000))
build/ze-publish "$BENCH_WORK/src" "$www/packs" --packs $((pack_mib * 1048576)) \
  --mirror "http://127.0.0.1:$port/packs" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
build/ze-publish "$BENCH_WORK/src" "$www/single" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
packs=$(tail -n +2 "$www/packs/content/packs/packs.txt" | wc -l)

# One tar per pack, holding the pack's files in the pack's order.
mkdir -p "$www/tars" "$BENCH_WORK/lists"
tail -n +2 "$www/packs/content/packs/packs.txt" | cut -f1 | while read -r name; do
  awk 'NR > 1 { if ($0 == "") exit; split($0, f, "\t"); print f[1] }' \
    "$www/packs/content/packs/$name" >"$BENCH_WORK/lists/$name"
  tar -cf "$www/tars/$name.tar" -C "$BENCH_WORK/src" -T "$BENCH_WORK/lists/$name"
done
ls "$www/tars" >"$BENCH_WORK/tars.txt"

echo "== first install of $files files, $((bytes / 1048576)) MiB, from ze-devserver on loopback" \
  "($packs packs of about $pack_mib MiB)"

fresh() { rm -rf "$BENCH_WORK/game"; mkdir -p "$BENCH_WORK/game"; drop_caches; }

# curl | tar with 4 streams at once.
curl_tar() {
  xargs -P 4 -I{} sh -c "curl -sf '$DEV_URL/tars/{}' | tar -xf - -C '$BENCH_WORK/game'" \
    <"$BENCH_WORK/tars.txt"
}

table="$BENCH_WORK/table.txt"
for latency in "${latencies[@]}"; do
  start_devserver "$www" --port "$port" --latency "$latency"
  echo "-- $latency ms per request"

  fresh
  t=$(now_ns)
  build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL/packs" --lang en >/dev/null
  packs_s=$(seconds_since "$t")
  report "ze-update through packs" "$packs_s" "$bytes"

  fresh
  t=$(now_ns)
  build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL/single" --lang en >/dev/null
  single_s=$(seconds_since "$t")
  report "ze-update file by file" "$single_s" "$bytes"

  # ze-update flushes the files to the disk before it records them; so does this tar run.
  fresh
  t=$(now_ns)
  curl_tar
  sync
  tar_s=$(seconds_since "$t")
  report "curl | tar, 4 streams, then sync" "$tar_s" "$bytes"
  fresh

  kill "$DEV_PID" && wait "$DEV_PID" 2>/dev/null || true
  echo "$latency $packs_s $single_s $tar_s" >>"$table"
done

# A first install killed once half of the bytes are in place, then run again.
start_devserver "$www" --port "$port" --latency 20
fresh
build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL/packs" --lang en >/dev/null &
killed=$!
while [ "$(du -sb --apparent-size "$BENCH_WORK/game" 2>/dev/null | cut -f1)" -lt $((bytes / 2)) ]; do sleep 0.05; done
kill -9 "$killed"; wait "$killed" 2>/dev/null || true
before=$(curl -s "$DEV_URL/_dev/bytes")
t=$(now_ns)
build/ze-update --folder "$BENCH_WORK/game" --content-url "$DEV_URL/packs" --lang en >/dev/null
resumed_s=$(seconds_since "$t")
after=$(curl -s "$DEV_URL/_dev/bytes")
echo "-- killed half-way at 20 ms per request, then run again"
report "ze-update resuming the first install" "$resumed_s" "$((after - before))"
echo "the second run fetched $(((after - before) / 1048576)) MiB of the game's $((bytes / 1048576)) MiB"
kill "$DEV_PID" && wait "$DEV_PID" 2>/dev/null || true

echo
awk 'BEGIN {
  printf "%8s %10s %14s %12s %16s %14s\n", "latency", "packs s", "file by file s", "curl|tar s",
    "file by file /", "packs /"
  printf "%8s %10s %14s %12s %16s %14s\n", "ms", "", "", "", "packs", "curl|tar"
}
{ printf "%8d %10.2f %14.2f %12.2f %15.2fx %13.2fx\n", $1, $2, $3, $4, $3 / $2, $2 / $4 }
END { print "goals: file by file / packs at least 3 at 20 ms; packs / curl|tar at most 1.5" }' "$table"
