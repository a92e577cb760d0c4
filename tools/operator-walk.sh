#!/usr/bin/env bash
# The README's operator walk, run as written, in a folder of its own: the keys, the first root, a
# launcher built to trust it, a first release, the web server with the shipped nginx site, the
# timestamp as the shipped service signs it, a rotated release key, a revoked timestamp key, and a
# prune. After every step a player's folder is updated with the walk's own ze-update, which trusts
# nothing but the walk's first root, and checked file by file.
# Usage: tools/operator-walk.sh [OPS_DIR]   (a fresh temporary folder unless given)
#   ZE_TOOLS         where ze-publish is (default: build/ of the checkout)
#   ZE_WALK_BUILD    the build folder of the launcher that trusts the walk's root (default:
#                    OPS_DIR/build-launcher); kept between runs, only its root changes
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
tools="${ZE_TOOLS:-$src/build}"
temporary=""
if [ -n "${1:-}" ]; then ops="$1"; else ops=$(mktemp -d); temporary=1; fi
mkdir -p "$ops"
ops="$(cd "$ops" && pwd)"
build="${ZE_WALK_BUILD:-$ops/build-launcher}"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  [ -z "$temporary" ] || rm -rf "$ops"
}
trap cleanup EXIT
ze-publish() { "$tools/ze-publish" "$@"; }
step() { printf '\n== %s\n' "$*"; }
cd "$ops"

step "1. The keys, outside the checkout. Keep root.key and release.key offline."
mkdir -p keys roots
chmod 700 keys
for role in root release timestamp; do openssl genpkey -algorithm ed25519 -out keys/$role.key; done
chmod 600 keys/*.key

step "2. The first root, written by hand (fields separated by TAB), signed by the root key."
expires=$(( $(date +%s) + 365 * 86400 ))
printf '#ZE-ROOT 1\nversion\t1\nexpires\t%s\n' "$expires" >roots/1.txt
for role in root release timestamp; do
  printf 'key\t%s\t%s\nthreshold\t%s\t1\n' $role "$(ze-publish --public-key keys/$role.key)" $role >>roots/1.txt
done
ze-publish --sign-root roots/1.txt keys/root.key

step "3. A launcher that trusts that root."
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZE_BENCH=OFF -DZE_ROOT="$ops/roots/1.txt" >/dev/null
cmake --build "$build" -j "${ZE_JOBS:-4}" --target ze-launcher ze-update >/dev/null

# The player's side after each step: the walk's launcher updates a folder from the server, and
# every file must be the release's.
player() {  # player GAME_SOURCE [FOLDER]
  local folder="${2:-$ops/player}"
  "$build/ze-update" --folder "$folder" --content-url "$server" --lang en
  (cd "$1" && find . -type f ! -name config.ini -print0 | xargs -0 sha256sum) | (cd "$folder" && sha256sum --quiet -c)
  echo "player: $folder holds $(basename "$1")"
}
game() {  # game NAME VERSION: a small game whose Main.exe and one archive change with the version
  mkdir -p "$ops/$1/Data"
  printf '#!/bin/sh\necho "version %s"\n' "$2" >"$ops/$1/Main.exe"
  head -c 300000 /dev/zero | tr '\0' "$2" >"$ops/$1/Data/world.pak"
  printf 'map %s\n' "$2" >"$ops/$1/Data/map.txt"
}

step "4. The first release, announced at once; then where it stands, and a check."
game game-v1 1
ze-publish game-v1 out --chunks --root roots --sign keys/release.key --timestamp-key keys/timestamp.key
cp "$src/tools/sample-service/news.json" "$src/tools/sample-service/background.png" "$ops/"
printf '{"players": 0}\n' >status.json
ze-publish --news news.json out
ze-publish --status-doc status.json out
ze-publish --status out
ze-publish --check out

step "5. The web server: nginx with the shipped site, its root and port changed."
# On a server: cp /etc/nginx/sites-available/ze-velor (from ze-velor-tools), set root to $ops/out,
# ln -s ../sites-available/ze-velor /etc/nginx/sites-enabled/ && systemctl reload nginx.
# A free port, tried again should another program take it first.
for attempt in 1 2 3; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p nginx
  sed -e "s|^    listen 80;|    listen 127.0.0.1:$port;|" -e '/listen \[::\]:80;/d' -e "s|^    root /srv/ze-velor/out;|    root $ops/out;|" \
    "$src/resources/server/ze-velor-nginx.conf" >nginx/site.conf
  cat >nginx/nginx.conf <<CONF
$([ "$(id -u)" = 0 ] && echo "user root;")
daemon off;
pid $ops/nginx/nginx.pid;
error_log $ops/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $ops/nginx/body; proxy_temp_path $ops/nginx/proxy; fastcgi_temp_path $ops/nginx/fastcgi;
  uwsgi_temp_path $ops/nginx/uwsgi; scgi_temp_path $ops/nginx/scgi;
  include $ops/nginx/site.conf;
}
CONF
  /usr/sbin/nginx -c "$ops/nginx/nginx.conf" -e "$ops/nginx/error.log" &
  nginx_pid=$!
  server="http://127.0.0.1:$port"
  for _ in $(seq 1 100); do curl -s -o /dev/null "$server/content/timestamp.txt" && break 2; sleep 0.05; done
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[ -n "$nginx_pid" ] || { cat nginx/error.log; exit 1; }
player game-v1

step "6. The timestamp, as the shipped ze-timestamp.service signs it from its daily timer."
# On a server: install -o ze-publish -m 400 keys/timestamp.key /etc/ze-velor/timestamp.key,
# systemctl enable --now ze-timestamp.timer
signer=$(sed -n 's/^ExecStart=//p' "$src/resources/server/ze-timestamp.service")
signer=${signer//\/usr\/bin\/ze-publish/$tools/ze-publish}
signer=${signer//\/etc\/ze-velor\/timestamp.key/$ops/keys/timestamp.key}
signer=${signer//\/srv\/ze-velor\/out/$ops/out}
$signer
player game-v1

step "7. Rotate the release key: root 2 names the new one, signed by the root key; publish with it."
openssl genpkey -algorithm ed25519 -out keys/release-2.key
chmod 600 keys/release-2.key
sed -e "s/^version\t1$/version\t2/" -e "s/^expires\t.*/expires\t$((expires + 86400))/" \
  -e "s/^key\trelease\t.*/key\trelease\t$(ze-publish --public-key keys/release-2.key)/" -e '/^signature\t/d' \
  roots/1.txt >roots/2.txt
ze-publish --sign-root roots/2.txt keys/root.key
game game-v2 2
ze-publish game-v2 out --chunks --root roots --sign keys/release-2.key --timestamp-key keys/timestamp.key
player game-v2
# The old key is refused before anything is written.
game game-v3 3
if ze-publish game-v3 out --chunks --root roots --sign keys/release.key --timestamp-key keys/timestamp.key; then
  echo "a release signed by the retired key was published"; exit 1
fi

step "8. Revoke the timestamp key (say it leaked): root 3 names a new one; the old one is refused."
openssl genpkey -algorithm ed25519 -out keys/timestamp-2.key
chmod 600 keys/timestamp-2.key
sed -e "s/^version\t2$/version\t3/" -e "s/^key\ttimestamp\t.*/key\ttimestamp\t$(ze-publish --public-key keys/timestamp-2.key)/" \
  -e '/^signature\t/d' roots/2.txt >roots/3.txt
ze-publish --sign-root roots/3.txt keys/root.key
ze-publish game-v3 out --chunks --root roots --sign keys/release-2.key --timestamp-key keys/timestamp-2.key
player game-v3
if ze-publish --timestamp keys/timestamp.key out; then echo "the revoked timestamp key signed"; exit 1; fi
player game-v3

step "9. Prune what none of the last two releases names: first what it would free, then for real."
ze-publish --prune 2 out --dry-run
ze-publish --prune 2 out
ze-publish --check out --keep 2
ze-publish --status out
player game-v3
player game-v3 "$ops/new-player"

# The walk's launcher followed the chain of roots itself.
[ -f "$ops/player/.launcher/root/3.txt" ] && [ -f "$ops/new-player/.launcher/root/3.txt" ]
step "The walk holds: a launcher built from root 1 followed it to root 3 and release $(sed -n 's/^\([0-9]*\)\t.*/\1/p' out/releases.txt | tail -1)."
