#!/usr/bin/env bash
# HashFile against sha1sum and sha256sum on the same cached file, best of three rounds each.
# Usage: bench/hash.sh [SIZE_MIB]   (default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib="${1:-1024}"
bash tools/build.sh build >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/data"
echo "file: ${size_mib} MiB (page cache warm)"
build/bench_hash_file "$work/data" 3
for tool in sha1sum sha256sum; do
  "$tool" "$work/data" >/dev/null
  best=""
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$tool" "$work/data" >/dev/null
    ns=$(( $(date +%s%N) - start ))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
  done
  awk -v t="$tool" -v b="$((size_mib * 1048576))" -v ns="$best" \
    'BEGIN { printf "%-16s %8.0f MB/s\n", t, b / 1e6 / (ns / 1e9) }'
done
