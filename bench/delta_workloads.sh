#!/usr/bin/env bash
# The delta engine beside casync, zsync, zchunk and rdiff on three workloads, served by nginx on
# loopback, directly and through a proxy that holds each piece 10 ms each way (20 ms a request):
#   W1  a 256 MiB random archive; 1 MiB inserted at the start, 1 MiB overwritten in the middle
#   W2  1,000 files (half of them text that compresses) and a 512 MiB random archive of 64 KiB
#       records; 5 % of the files edited, 1 % added, 1 % removed, 20 records replaced
#   W3  256 MiB of text that zstd shrinks to about 43 %; 200 scattered edits of 1 to 64 bytes
# This project's v2 withdraws the files v1 had and v2 lacks (--remove-missing), so that its folder
# ends as v2, which the script checks. Bytes are every byte nginx sent, heads, indexes and
# documents included; zsync and zchunk are given the changed files' names for free, zchunk keeps
# the old version's .zck, and rdiff's figure is its delta with the old file local (a lower bound,
# no network). A peer whose program is not
# installed is left out. Usage: bench/delta.sh workloads [SCALE] (SCALE divides every size);
# WORKLOADS="W2 W3", LATENCIES=0 and PEERS="zsync zck" run fewer.
source "$(dirname "$0")/lib.sh"
scale="${1:-1}"
mib=$((1048576 / scale))
sign=(--root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key)
have() { command -v "$1" >/dev/null; }
peers=()
wants() { [[ " ${PEERS:-casync zsync zck rdiff} " == *" $1 "* ]]; }
wants casync && have casync && peers+=(casync)
wants zsync && have zsyncmake && have zsync && peers+=(zsync)
wants zck && have zck && have zckdl && peers+=(zck)
wants rdiff && have rdiff && peers+=(rdiff)

port=$((20000 + RANDOM % 20000))
proxy_port=$((port + 1))
log="$BENCH_WORK/access.log"
nginx_config "$BENCH_WORK/pub" "$port" "$log"
mkdir -p "$BENCH_WORK/pub"
/usr/sbin/nginx -c "$BENCH_WORK/nginx.conf" &
BENCH_PIDS+=($!)
python3 bench/latency_proxy.py "$proxy_port" "$port" 10 &
BENCH_PIDS+=($!)
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

# served: "BYTES REQUESTS CONNECTIONS" since the log was last emptied.
served() { awk '{ b += $2; n++; c[$1] = 1 } END { printf "%d %d %d\n", b, n, length(c) }' "$log"; }

generate() {
  python3 - "$@" <<'PY'
import os, random, sys, zlib
kind, root, version, mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rng = random.Random(29)
words = [("%s" % w).encode() for w in
         "sword shield potion dragon castle quest gold level north spell armour river forest stone".split()]
def text(size, seed):
    r = random.Random(seed); out = bytearray()
    while len(out) < size:
        out += b" ".join(r.choice(words) for _ in range(8)) + b" %d\n" % r.getrandbits(20)
    return bytes(out[:size])
def rb(r, n):
    return b"".join(r.randbytes(min(1 << 20, n - i)) for i in range(0, n, 1 << 20))
def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True); open(path, "wb").write(data)
if kind == "W1":
    data = rb(random.Random(1), 256 * mib)
    if version == "v2":
        r = random.Random(2); mid = len(data) // 2
        data = r.randbytes(mib) + data[:mid] + r.randbytes(mib) + data[mid + mib:]
    put(os.path.join(root, "archive.pak"), data)
elif kind == "W3":
    data = bytearray(text(256 * mib, 3))
    if version == "v2":
        r = random.Random(4)
        for _ in range(200):
            at = r.randrange(len(data) - 64); n = r.randint(1, 64)
            if r.random() < 0.5: data[at:at + n] = r.randbytes(n)
            else: data[at:at] = r.randbytes(n)
    put(os.path.join(root, "big.txt"), bytes(data))
else:
    count = 1000
    sizes = [random.Random(i).randint(64 << 10, 1042 << 10) * mib // 1048576 for i in range(count + 10)]
    def content(i):
        return text(sizes[i], i) if i % 2 == 0 else random.Random(i).randbytes(sizes[i])
    r = random.Random(5)
    edited = set(r.sample(range(count), count * 5 // 100))
    removed = set(r.sample(sorted(set(range(count)) - edited), count // 100))
    for i in range(count + (10 if version == "v2" else 0)):
        if version == "v2" and i in removed: continue
        data = content(i)
        if version == "v2" and i in edited:
            e = random.Random(1000 + i); at = e.randrange(len(data) - 4096)
            data = data[:at] + e.randbytes(4096) + data[at + 4096:]
        put(os.path.join(root, "Data", "d%02d" % (i % 20), "f%04d.bin" % i), data)
    record = 65536 * mib // 1048576
    archive = bytearray(rb(random.Random(6), 512 * mib))
    if version == "v2":
        e = random.Random(7)
        for k in e.sample(range(len(archive) // record), 20):
            archive[k * record:(k + 1) * record] = e.randbytes(record)
    put(os.path.join(root, "Data", "archive.pak"), bytes(archive))
PY
}

# changed V1 V2: the paths below V2 that V1 lacks or holds otherwise.
changed() { (cd "$2" && find . -type f | sort | while read -r f; do cmp -s "$f" "$1/$f" || echo "${f#./}"; done); }

# measure NAME COMMAND...: runs the command with an empty log; prints a row.
declare -A row
measure() {
  local name="$1"; shift
  : >"$log"
  local t; t=$(now_ns)
  /usr/bin/time -f "%M" -o "$BENCH_WORK/rss" "$@" >/dev/null 2>"$BENCH_WORK/err" || { cat "$BENCH_WORK/err" >&2; return 1; }
  local s; s=$(seconds_since "$t")
  sleep 0.2
  read -r bytes requests connections < <(served)
  printf '  %-8s %-6s %10.2f MB %6d req %4d conn %8.3f s %6.1f MiB\n' "$name" "$lat ms" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$requests" "$connections" "$s" \
    "$(awk -v k="$(cat "$BENCH_WORK/rss")" 'BEGIN { print k / 1024 }')"
}

for w in ${WORKLOADS:-W1 W2 W3}; do
  src="$BENCH_WORK/$w"
  generate "$w" "$src/v1" v1 "$mib"
  generate "$w" "$src/v2" v2 "$mib"
  changes=$(changed "$src/v1" "$src/v2")
  echo "== $w: $(du -sm "$src/v2" | cut -f1) MiB, $(echo "$changes" | wc -l) files changed or added"
  # This project: v1 installed, v2 published beside it in the same tree.
  rm -rf "$BENCH_WORK/pub/ze"
  build/ze-publish "$src/v1" "$BENCH_WORK/pub/ze" --chunks "${sign[@]}" >/dev/null
  build/ze-update --folder "$src/ze-v1" --content-url "http://127.0.0.1:$port/ze" --lang en >/dev/null
  build/ze-publish "$src/v2" "$BENCH_WORK/pub/ze" --chunks --remove-missing "${sign[@]}" >/dev/null
  # The peers' published forms of v2, and what each client keeps of v1.
  for peer in "${peers[@]}"; do
    out="$BENCH_WORK/pub/$peer"; rm -rf "$out"; mkdir -p "$out"
    case $peer in
      casync) casync make --store="$out/store" "$out/v2.caidx" "$src/v2" >/dev/null ;;
      zsync) while read -r f; do mkdir -p "$out/$(dirname "$f")"; cp "$src/v2/$f" "$out/$f"
               zsyncmake -u "$(basename "$f")" -o "$out/$f.zsync" "$src/v2/$f" >/dev/null; done <<<"$changes" ;;
      zck) while read -r f; do mkdir -p "$out/$(dirname "$f")" "$src/zck-v1/$(dirname "$f")"
             zck -o "$out/$f.zck" "$src/v2/$f" >/dev/null
             if [ -f "$src/v1/$f" ]; then zck -o "$src/zck-v1/$f.zck" "$src/v1/$f" >/dev/null; fi; done <<<"$changes" ;;
    esac
  done
  for lat in ${LATENCIES:-0 20}; do
    base="http://127.0.0.1:$port"; [ "$lat" != 0 ] && base="http://127.0.0.1:$proxy_port"
    rm -rf "$src/ze"; cp -a --reflink=auto "$src/ze-v1" "$src/ze"
    measure ze build/ze-update --folder "$src/ze" --content-url "$base/ze" --lang en
    diff -r -q -x ".launcher*" "$src/ze" "$src/v2" || echo "  ze: the folder differs from v2" >&2
    for peer in "${peers[@]}"; do
      out="$src/$peer-out"; rm -rf "$out"; mkdir -p "$out"
      case $peer in
        casync) measure casync casync extract --seed="$src/v1" --store="$base/casync/store" \
                  "$base/casync/v2.caidx" "$out/tree" ;;
        zsync) measure zsync bash -c 'cd "$1"; while read -r f; do mkdir -p "$(dirname "$f")"
                 if [ -f "$2/$f" ]; then zsync -q -i "$2/$f" -o "$f" "$3/zsync/$f.zsync"
                 else curl -s -o "$f" "$3/zsync/$f"; fi; done <<<"$4"' _ "$out" "$src/v1" "$base" "$changes" ;;
        zck) measure zck bash -c 'cd "$1"; while read -r f; do mkdir -p "$(dirname "$f")"
               if [ -f "$2/$f.zck" ]; then (cd "$(dirname "$f")" && zckdl -q -s "$2/$f.zck" "$3/zck/$f.zck")
               else curl -s -o "$f.zck" "$3/zck/$f.zck"; fi; done <<<"$4"' _ "$out" "$src/zck-v1" "$base" "$changes" ;;
        rdiff) [ "$lat" = 0 ] || continue
               bytes=0
               while read -r f; do
                 if [ -f "$src/v1/$f" ]; then
                   rdiff -f signature "$src/v1/$f" "$out/sig"; rdiff -f delta "$out/sig" "$src/v2/$f" "$out/delta"
                   bytes=$((bytes + $(stat -c %s "$out/delta")))
                 else bytes=$((bytes + $(stat -c %s "$src/v2/$f"))); fi
               done <<<"$changes"
               printf '  %-8s %-6s %10.2f MB  (delta with the old file local)\n' rdiff "-" \
                 "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" ;;
      esac
    done
  done
  rm -rf "$src"
done
