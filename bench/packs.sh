#!/usr/bin/env bash
# First install of 10,000 files (about 1 GiB) from nginx on loopback: ze-update through packs,
# ze-update file by file (the same files published without packs), and curl streaming tars of the
# same files, grouped as the packs are, into tar. Goals: packs at least 3 times faster than file by
# file, and within 1.5 times curl | tar.
# Usage: bench/packs.sh [FILES] [PACK_MIB]
source "$(dirname "$0")/lib.sh"
files="${1:-10000}"
pack_mib="${2:-64}"
port=$((19000 + RANDOM % 1000))
www="$BENCH_WORK/www"
mkdir -p "$www"
start_nginx "$www" "$port"

# 1,024 to 213,720 bytes each: 10,000 of them make about 1 GiB.
make_files "$BENCH_WORK/src" "$files" 1024 213720
bytes=$(du -sb --apparent-size "$BENCH_WORK/src" | cut -f1)
build/ze-publish "$BENCH_WORK/src" "$www/packs" --packs $((pack_mib * 1048576)) \
  --mirror "$NGINX_URL/packs/" >/dev/null
build/ze-publish "$BENCH_WORK/src" "$www/single" --mirror "$NGINX_URL/single/" >/dev/null
packs=$(tail -n +2 "$www/packs/content/packs/packs.txt" | wc -l)

# One tar per pack, holding the pack's files in the pack's order.
mkdir -p "$www/tars" "$BENCH_WORK/lists"
tail -n +2 "$www/packs/content/packs/packs.txt" | cut -f1 | while read -r name; do
  awk 'NR > 1 { if ($0 == "") exit; split($0, f, "\t"); print f[1] }' \
    "$www/packs/content/packs/$name" >"$BENCH_WORK/lists/$name"
  tar -cf "$www/tars/$name.tar" -C "$BENCH_WORK/src" -T "$BENCH_WORK/lists/$name"
done
ls "$www/tars" >"$BENCH_WORK/tars.txt"

echo "== first install of $files files, $((bytes / 1048576)) MiB, from nginx on loopback ($packs packs of about $pack_mib MiB)"

fresh() { rm -rf "$BENCH_WORK/game"; mkdir -p "$BENCH_WORK/game"; drop_caches; }

fresh
t=$(now_ns)
build/ze-update --folder "$BENCH_WORK/game" --content-url "$NGINX_URL/packs" --lang en >/dev/null
packs_s=$(seconds_since "$t")
report "ze-update through packs" "$packs_s" "$bytes"

fresh
t=$(now_ns)
build/ze-update --folder "$BENCH_WORK/game" --content-url "$NGINX_URL/single" --lang en >/dev/null
single_s=$(seconds_since "$t")
report "ze-update file by file" "$single_s" "$bytes"

# curl | tar with 4 streams at once, as the pack installer has 4 workers.
curl_tar() {
  xargs -P 4 -I{} sh -c "curl -sf '$NGINX_URL/tars/{}' | tar -xf - -C '$BENCH_WORK/game'" \
    <"$BENCH_WORK/tars.txt"
}
fresh
t=$(now_ns)
curl_tar
tar_s=$(seconds_since "$t")
report "curl | tar, 4 streams" "$tar_s" "$bytes"

# ze-update flushes the files to the disk before it records them; the same for tar.
fresh
t=$(now_ns)
curl_tar
sync
tar_sync_s=$(seconds_since "$t")
report "curl | tar, 4 streams, then sync" "$tar_sync_s" "$bytes"
fresh

awk -v p="$packs_s" -v s="$single_s" -v t="$tar_s" -v ts="$tar_sync_s" 'BEGIN {
  printf "file by file / packs:              %5.2f x (goal at least 3)\n", s / p
  printf "packs / (curl | tar):              %5.2f x (goal at most 1.5)\n", p / t
  printf "packs / (curl | tar, then sync):   %5.2f x\n", p / ts
}'
