# Shared pieces of the benchmark scripts: sourced, not run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/install-deps.sh
bash tools/build.sh build >/dev/null
BENCH_WORK=$(mktemp -d "${BENCH_TMP:-/tmp}/ze-bench-XXXXXX")
BENCH_PIDS=()
cleanup() {
  for pid in "${BENCH_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$BENCH_WORK"
}
trap cleanup EXIT

now_ns() { date +%s%N; }

# seconds SINCE_NS: seconds elapsed since a now_ns reading, with three decimals.
seconds_since() { awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# report NAME SECONDS [BYTES]: one aligned result line, with MB/s when bytes are given.
report() {
  if [ $# -ge 3 ]; then
    awk -v n="$1" -v s="$2" -v b="$3" 'BEGIN { printf "%-44s %8.3f s  %8.1f MB/s\n", n, s, b / 1e6 / s }'
  else
    printf '%-44s %8.3f s\n' "$1" "$2"
  fi
}

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }

# start_devserver ROOT [OPTION...]: serves ROOT with ze-devserver and the options; sets DEV_URL
# and DEV_PID.
start_devserver() {
  local portfile="$BENCH_WORK/devserver.port"
  rm -f "$portfile"
  build/ze-devserver --root "$1" --port-file "$portfile" "${@:2}" >/dev/null 2>&1 &
  DEV_PID=$!
  BENCH_PIDS+=($!)
  for _ in $(seq 1 200); do [ -s "$portfile" ] && break; sleep 0.05; done
  DEV_URL="http://127.0.0.1:$(cat "$portfile")"
}

# nginx_config ROOT PORT [LOG]: an nginx configuration serving ROOT on 127.0.0.1:PORT, written to
# $BENCH_WORK/nginx.conf; with LOG, each request's connection and bytes sent are logged there.
nginx_config() {
  local log="access_log off;"
  [ -n "${3:-}" ] && log="log_format bytes '\$connection \$bytes_sent'; access_log $3 bytes;"
  cat >"$BENCH_WORK/nginx.conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $BENCH_WORK/nginx.pid;
error_log $BENCH_WORK/nginx-error.log;
events { worker_connections 4096; }
http {
  $log
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  types { }
  default_type application/octet-stream;
  server { listen 127.0.0.1:$2; root $1; }
}
CONF
}

# start_nginx ROOT PORT: serves ROOT with nginx on loopback; sets NGINX_URL.
start_nginx() {
  local conf="$BENCH_WORK/nginx.conf"
  nginx_config "$1" "$2"
  /usr/sbin/nginx -c "$conf" &
  BENCH_PIDS+=($!)
  for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$2/" && break; sleep 0.05; done
  NGINX_URL="http://127.0.0.1:$2"
}

# make_files DIR COUNT MIN MAX: COUNT files of MIN to MAX bytes in nested folders.
make_files() {
  python3 - "$@" <<'PY'
import os, random, sys
root, count, low, high = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(7)
block = os.urandom(1 << 20)
for i in range(count):
    folder = os.path.join(root, "Data", "d%02d" % (i % 50), "e%02d" % (i // 50 % 40))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(low, high)
    with open(os.path.join(folder, "f%06d.bin" % i), "wb") as f:
        start = rng.randint(0, len(block) - 1)
        data = (block[start:] + block)[:size] if size <= len(block) else None
        if data is None:
            left = size
            while left:
                n = min(left, len(block)); f.write(block[:n]); left -= n
        else:
            f.write(i.to_bytes(8, "little") + data[8:] if size >= 8 else data)
PY
}
