#!/usr/bin/env bash
# A CDN in front of a published game while the operator publishes the next release: an nginx edge
# with proxy_cache in front of an nginx origin, CLIENTS ze-update first installs through the edge
# at MS milliseconds per round trip (a proxy that holds every piece), and the next release
# published to the origin while they run. Twice: as launchers before timestamps read the tree
# (the files and indexes at their own paths, cached a minute, no timestamp), and with timestamps
# and objects. Prints the failed runs, the folders that are not whole at one release, and the
# most requests the origin got for one immutable object.
# The origin is the nginx site ze-velor-tools ships (resources/server/ze-velor-nginx.conf), as it
# is but for its port, its root and one change: what it caches a minute is cached TTL seconds
# (scaled down so that the run sees entries expire at different moments, as an edge that took
# them at different moments does). The edge caches as the origin's Cache-Control says. The
# clients start one after another over three TTLs.
# Usage: bench/cdn.sh [CLIENTS] [MS] [FILES] [TTL]
source "$(dirname "$0")/lib.sh"
clients="${1:-20}"
ms="${2:-20}"
files="${3:-300}"
ttl="${4:-2}"
sign=(--root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key)

make_files "$BENCH_WORK/v1" "$files" 4096 65536
cp -r "$BENCH_WORK/v1" "$BENCH_WORK/v2"
# The next release changes every third file.
find "$BENCH_WORK/v2" -type f | sort | awk 'NR % 3 == 0' | while read -r f; do
  head -c 4096 /dev/urandom >>"$f"
done

port_base=$((19000 + RANDOM % 500))
origin_port=$port_base edge_port=$((port_base + 1)) proxy_port=$((port_base + 2))

# start_pair MODE: the origin serving $BENCH_WORK/out, the edge caching it, the proxy before it.
start_pair() {
  local mode="$1" conf="$BENCH_WORK/nginx-$1.conf" timestamp_rule=""
  # Launchers before timestamps find none.
  [ "$mode" = legacy ] && timestamp_rule="location = /content/timestamp.txt { return 404; }"
  rm -rf "$BENCH_WORK/cache" && mkdir -p "$BENCH_WORK/cache"
  sed -e "s|^    listen 80;|    listen 127.0.0.1:$origin_port;|" -e '/listen \[::\]:80;/d' \
    -e "s|^    root /srv/ze-velor/out;|    root $BENCH_WORK/out; access_log $BENCH_WORK/origin-$mode.log path;|" \
    -e "s|max-age=60|max-age=$ttl|g" resources/server/ze-velor-nginx.conf >"$BENCH_WORK/site-$mode.conf"
  grep -q "listen 127.0.0.1:$origin_port;" "$BENCH_WORK/site-$mode.conf" || { echo "the shipped site changed shape" >&2; exit 1; }
  cat >"$conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $BENCH_WORK/nginx-$mode.pid;
error_log $BENCH_WORK/nginx-error.log;
events { worker_connections 4096; }
http {
  sendfile on;
  keepalive_requests 1000000;
  log_format path '\$uri';
  proxy_cache_path $BENCH_WORK/cache levels=1:2 keys_zone=edge:16m max_size=4g inactive=1d use_temp_path=off;
  upstream origin { server 127.0.0.1:$origin_port; keepalive 64; }
  include $BENCH_WORK/site-$mode.conf;
  server {
    listen 127.0.0.1:$edge_port;
    access_log off;
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_cache edge;
    proxy_cache_lock on;
    proxy_cache_lock_timeout 60s;
    $timestamp_rule
    # As long as the origin's Cache-Control says: a year for what is named by its digest and the
    # roots, TTL seconds for the rest.
    location / { proxy_pass http://origin; }
  }
}
CONF
  /usr/sbin/nginx -c "$conf" &
  NGINX_PID=$!
  python3 bench/latency_proxy.py "$proxy_port" "$edge_port" "$((ms / 2))" &
  PROXY_PID=$!
  BENCH_PIDS+=("$NGINX_PID" "$PROXY_PID")
  for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$proxy_port/" && break; sleep 0.05; done
}

run_mode() {  # MODE: legacy or objects
  local mode="$1" allow=()
  [ "$mode" = legacy ] && allow=(--allow-unsigned)
  rm -rf "$BENCH_WORK/out" "$BENCH_WORK/games" "$BENCH_WORK/logs"
  mkdir -p "$BENCH_WORK/games" "$BENCH_WORK/logs"
  build/ze-publish "$BENCH_WORK/v1" "$BENCH_WORK/out" "${sign[@]}" >/dev/null
  tail -n +2 "$BENCH_WORK/out/content/content-index.txt" | awk -F'\t' '{ print $3 "  " $1 }' >"$BENCH_WORK/sums1"
  start_pair "$mode"
  local t; t=$(now_ns)
  for i in $(seq 1 "$clients"); do
    (
      sleep "$(awk -v i="$i" -v n="$clients" -v t="$ttl" 'BEGIN { printf "%.2f", (i - 1) * 3 * t / n }')"
      status=0
      build/ze-update --folder "$BENCH_WORK/games/$i" --content-url "http://127.0.0.1:$proxy_port" \
        --lang en "${allow[@]}" >"$BENCH_WORK/logs/$i" 2>&1 || status=$?
      echo "$status" >"$BENCH_WORK/logs/$i.status"
    ) &
  done
  sleep "$ttl"
  build/ze-publish "$BENCH_WORK/v2" "$BENCH_WORK/out" "${sign[@]}" >/dev/null
  tail -n +2 "$BENCH_WORK/out/content/content-index.txt" | awk -F'\t' '{ print $3 "  " $1 }' >"$BENCH_WORK/sums2"
  wait $(jobs -p | grep -v -e "^$NGINX_PID\$" -e "^$PROXY_PID\$") 2>/dev/null || true
  local took; took=$(seconds_since "$t")
  local failed=0 mixed=0 at1=0 at2=0
  for i in $(seq 1 "$clients"); do
    [ "$(cat "$BENCH_WORK/logs/$i.status")" = 0 ] || failed=$((failed + 1))
    if (cd "$BENCH_WORK/games/$i" && sha256sum --quiet -c "$BENCH_WORK/sums1" >/dev/null 2>&1); then
      at1=$((at1 + 1))
    elif (cd "$BENCH_WORK/games/$i" && sha256sum --quiet -c "$BENCH_WORK/sums2" >/dev/null 2>&1); then
      at2=$((at2 + 1))
    else
      mixed=$((mixed + 1))
    fi
  done
  local most; most=$(grep '^/content/objects/' "$BENCH_WORK/origin-$mode.log" | sort | uniq -c | sort -rn | head -1 | awk '{ print $1 }' || true)
  local files_most; files_most=$(grep -v -e '^/content/objects/' -e '^/content/root/' -e 'timestamp.txt$' "$BENCH_WORK/origin-$mode.log" | sort | uniq -c | sort -rn | head -1 | awk '{ print $1 }' || true)
  printf '%-8s %2d clients in %6.1f s: %2d failed runs, %2d folders whole at release 1, %2d at release 2, %2d neither; origin requests for one object at most: %s (for one file or index at its own path: %s)\n' \
    "$mode" "$clients" "$took" "$failed" "$at1" "$at2" "$mixed" "${most:-0}" "${files_most:-0}"
  grep -h "Could not" "$BENCH_WORK"/logs/[0-9]* 2>/dev/null | sed 's/[0-9a-f]\{64\}/<digest>/g' | sort | uniq -c | sed 's/^/    /' | head -5 || true
  kill "$NGINX_PID" "$PROXY_PID" 2>/dev/null || true
  wait "$NGINX_PID" "$PROXY_PID" 2>/dev/null || true
}

echo "== $clients first installs of $files files through an nginx edge at $ms ms, what changes cached $ttl s, the next release published after $ttl s"
run_mode legacy
run_mode objects
