#!/usr/bin/env bash
# Peak memory while reading a content index of 64 MiB, against the index's size (goal: the peak
# growth is at most 3 x the index). Usage: bench/index_memory.sh
source "$(dirname "$0")/lib.sh"
mkdir -p "$BENCH_WORK/published/content"
python3 - "$BENCH_WORK/published/content/content-index.txt" <<'PY'
import hashlib, sys
limit = 64 * 1048576
with open(sys.argv[1], "w") as out:
    out.write("#ZE-CONTENT 1\n")
    written, i = 14, 0
    while True:
        digest = hashlib.sha256(str(i).encode()).hexdigest()
        line = "Data/d%02d/e%02d/f%07d.bin\t%d\t%s\n" % (i % 50, i // 50 % 40, i, 1000 + i % 60000, digest)
        if written + len(line) > limit:
            break
        out.write(line)
        written += len(line)
        i += 1
PY
size=$(stat -c %s "$BENCH_WORK/published/content/content-index.txt")
start_devserver "$BENCH_WORK/published"
result=$(build/bench_read_index "$DEV_URL")
echo "$result"
before=$(echo "$result" | awk '/resident before/ { print $NF }')
peak=$(echo "$result" | awk '/peak resident/ { print $NF }')
awk -v s="$size" -v b="$before" -v p="$peak" 'BEGIN {
  printf "index %.1f MiB; peak growth %.1f MiB = %.2f x the index (goal: at most 3 x)\n",
    s / 1048576, (p - b) / 1024, (p - b) * 1024 / s }'
