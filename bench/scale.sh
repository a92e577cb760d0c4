#!/usr/bin/env bash
# Releases at scale beside OSTree: two game-like releases written from a fixed seed
# (bench/scale_game.py),
#   a  19,844 files, about 4.09 GiB: four archives of records and many loose files
#   b  100,000 small files, about 1.44 GiB; v3 edits 4,700 files
# each published release by release with ze-publish and committed to an OSTree archive repository
# (with a static delta from the release before), both served by one nginx on loopback, directly
# and through a proxy that holds each piece 10 ms each way (20 ms a request). Per tool and step it
# prints the bytes nginx sent, the requests, the time and the peak resident memory, for a first
# install, an update, a no-op and a repair (1 % of the files and one archive with a bad byte), and
# the published tree's size after each release beside the game's own zstd size.
# OSTree's client is a bare-user repository pulled from the server and checked out afresh for
# each release, as OSTree deploys one; its repair is `fsck --delete`, a pull and a checkout.
# Usage: bench/scale.sh [quick|full] (quick divides every count and size by 20; the default);
# GAMES="a" and LATENCIES="0" run fewer.
source "$(dirname "$0")/lib.sh"
case "${1:-quick}" in
  quick) divisor=20 ;;
  full) divisor=1 ;;
  *) echo "usage: bench/scale.sh [quick|full]" >&2; exit 2 ;;
esac
latencies="${LATENCIES:-0 20}"
sign=(--root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key)
publish_flags=(--chunks --packs $((64 << 20)))
have_ostree=""; command -v ostree >/dev/null && have_ostree=1

# Packs are read from the mirrors content-url.txt names, so the tree names one address: each
# latency's phase serves it there, nginx itself at 0 ms, the proxy before nginx at 20 ms, and
# publishes the releases afresh.
port=$((20000 + RANDOM % 20000))
backend_port=$((port + 1))
log="$BENCH_WORK/access.log"
url="http://127.0.0.1:$port"
serve_pids=()
# serve LATENCY: nginx on $port, or on $backend_port behind the proxy on $port.
serve() {
  for pid in "${serve_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${serve_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  serve_pids=()
  local listen=$port; [ "$1" != 0 ] && listen=$backend_port
  nginx_config "$BENCH_WORK/pub" "$listen" "$log"
  /usr/sbin/nginx -c "$BENCH_WORK/nginx.conf" &
  serve_pids+=($!); BENCH_PIDS+=($!)
  if [ "$1" != 0 ]; then
    python3 bench/latency_proxy.py "$port" "$backend_port" "$(( $1 / 2 ))" &
    serve_pids+=($!); BENCH_PIDS+=($!)
  fi
  for _ in $(seq 1 100); do curl -s -o /dev/null "$url/" && break; sleep 0.05; done
}
mkdir -p "$BENCH_WORK/pub"

served() { awk '{ b += $2; n++ } END { printf "%d %d\n", b, n }' "$log"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

# measure TOOL STEP LATENCY COMMAND...: runs the command with an empty log; prints a row.
measure() {
  local tool="$1" step="$2" lat="$3"; shift 3
  : >"$log"
  local t; t=$(now_ns)
  /usr/bin/time -f "%M" -o "$BENCH_WORK/rss" "$@" >/dev/null 2>"$BENCH_WORK/err" || {
    echo "  $tool $step failed:" >&2; tail -5 "$BENCH_WORK/err" >&2; return 1; }
  local s; s=$(seconds_since "$t")
  sleep 0.2
  read -r bytes requests < <(served)
  printf '  %-7s %-14s %3s ms %10.2f MB %7d req %9.3f s %7.1f MiB\n' "$tool" "$step" "$lat" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$requests" "$s" \
    "$(awk -v k="$(tail -1 "$BENCH_WORK/rss")" 'BEGIN { print k / 1024 }')"
}

tree_size() { du -sb "$1" | cut -f1; }
zstd_size() { tar -C "$1" -cf - . | zstd -q -3 -T0 -c | wc -c; }

# damage FOLDER: one bad byte in every hundredth loose file and in the first archive.
damage() {
  find "$1" -type f -name '*.dat' | sort | awk 'NR % 100 == 0' | while read -r f; do
    printf '\x5a' | dd of="$f" bs=1 seek=0 conv=notrunc status=none
  done
  [ -f "$1/Data/archive0.pak" ] && printf '\x5a' | dd of="$1/Data/archive0.pak" bs=1 seek=777777 conv=notrunc status=none
  return 0
}

ostree_commit() {  # REPO FOLDER VERSION: commits, makes the static delta from the parent, summary
  local parent; parent=$(ostree --repo="$1" rev-parse game 2>/dev/null || true)
  ostree --repo="$1" commit -b game --tree=dir="$2" --subject="$3" --no-xattrs >/dev/null
  [ -n "$parent" ] && ostree --repo="$1" static-delta generate --from="$parent" --to=game >/dev/null 2>&1
  ostree --repo="$1" summary -u >/dev/null
}
ostree_client() {  # CLIENT URL: a bare-user repository that pulls from URL
  rm -rf "$1" && mkdir -p "$1"
  ostree --repo="$1/repo" init --mode=bare-user
  ostree --repo="$1/repo" remote add --no-gpg-verify origin "$2"
}
ostree_pull_checkout() {  # CLIENT RELEASE: pulls and checks out into CLIENT/RELEASE
  ostree --repo="$1/repo" pull origin game >/dev/null &&
    ostree --repo="$1/repo" checkout -U origin:game "$1/$2"
}
ostree_repair() {  # CLIENT RELEASE
  ostree --repo="$1/repo" fsck --delete >/dev/null 2>&1 || true
  rm -rf "${1:?}/$2"
  ostree_pull_checkout "$1" "$2"
}
export -f ostree_pull_checkout ostree_repair

for game in ${GAMES:-a b}; do
  src="$BENCH_WORK/src-$game"
  versions="v1 v2"; [ "$game" = b ] && versions="v1 v2 v3"
  for v in $versions; do python3 bench/scale_game.py "$game" "$v" "$src/$v" "$divisor"; done
  echo "== game $game: $(find "$src/v1" -type f | wc -l) files, $(du -sm "$src/v1" | cut -f1) MiB (divisor $divisor)"
  for lat in $latencies; do
    serve "$lat"
    rm -rf "$BENCH_WORK/pub/ze" "$BENCH_WORK/pub/ostree"
    [ -n "$have_ostree" ] && ostree --repo="$BENCH_WORK/pub/ostree" init --mode=archive
    folder="$BENCH_WORK/ze-$game"
    client="$BENCH_WORK/os-$game"
    rm -rf "$folder" "$client"
    [ -n "$have_ostree" ] && ostree_client "$client" "$url/ostree"
    previous=""
    for v in $versions; do
      zs=$(zstd_size "$src/$v")
      t=$(now_ns)
      build/ze-publish "$src/$v" "$BENCH_WORK/pub/ze" --mirror "$url/ze/" "${publish_flags[@]}" "${sign[@]}" --remove-missing >/dev/null
      line="  $lat ms: tree after $v: game's zstd size $(mb "$zs"); ze $(mb "$(tree_size "$BENCH_WORK/pub/ze")") ($(seconds_since "$t") s)"
      if [ -n "$have_ostree" ]; then
        t=$(now_ns)
        ostree_commit "$BENCH_WORK/pub/ostree" "$src/$v" "$v"
        line+="; ostree $(mb "$(tree_size "$BENCH_WORK/pub/ostree")") ($(seconds_since "$t") s)"
      fi
      echo "$line"
      step="update $previous>$v"; [ -z "$previous" ] && step="first install"
      sync
      measure ze "$step" "$lat" build/ze-update --folder "$folder" --content-url "$url/ze" --lang en
      diff -r -q "$src/$v" "$folder" -x .launcher -x .launcher-index -x .packs-done -x ze-launcher >"$BENCH_WORK/diff" ||
        { echo "  ze: $folder is not $v:" >&2; head -3 "$BENCH_WORK/diff" >&2; }
      if [ -n "$have_ostree" ]; then
        sync
        measure ostree "$step" "$lat" bash -c "ostree_pull_checkout $client $v"
      fi
      previous=$v
    done
    measure ze "no-op" "$lat" build/ze-update --folder "$folder" --content-url "$url/ze" --lang en
    [ -n "$have_ostree" ] && measure ostree "no-op" "$lat" ostree --repo="$client/repo" pull origin game
    damage "$folder"
    measure ze "repair" "$lat" build/ze-update --folder "$folder" --content-url "$url/ze" --repair --lang en
    if [ -n "$have_ostree" ]; then
      damage "$client/$previous"
      measure ostree "repair" "$lat" bash -c "ostree_repair $client $previous"
    fi
    rm -rf "$folder" "$client"
  done
  rm -rf "$src" "$BENCH_WORK/pub/ze" "$BENCH_WORK/pub/ostree"
done
