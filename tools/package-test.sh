#!/usr/bin/env bash
# Checks what tools/package.sh made in BUILD_DIR/packages:
#   - the packages' contents and dependencies (dpkg-deb -c, dpkg -I) and lintian's verdict;
#   - the packaged /usr/bin/ze-launcher, unpacked, copying itself into the player's game folder
#     and running that copy up to its first painted frame; in CI (as root), dpkg -i of both;
#   - the bundle in bwrap, in a root that holds only the libraries tools/bundle-exclude.txt takes
#     from the system (and those they need) under Xvfb: it paints its first frame and installs
#     the demo game from ze-devserver, over HTTP and over HTTPS (nginx, an authority of the
#     test's own) with the authorities where each common distribution keeps them.
# Usage: tools/package-test.sh [BUILD_DIR]   (build-release unless given; run tools/package.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
packages="$build/packages"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
check() {  # check NAME COMMAND...: runs the command, counts and reports it
  local name="$1"
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1)); echo "ok     $name"
  else
    failed=$((failed + 1)); echo "FAILED $name"; sed 's/^/       /' "$work/check.log" | tail -n 30
  fi
}

launcher_deb=$(ls "$packages"/ze-velor_*_amd64.deb)
tools_deb=$(ls "$packages"/ze-velor-tools_*_amd64.deb)
bundle_tar="$packages/ze-velor-launcher-linux-x86_64.tar.gz"

# --- The packages
has_files() {  # has_files DEB PATH...: the package holds every path
  local listing path
  listing=$(dpkg-deb -c "$1" | awk '{ print $6 }')
  shift
  for path in "$@"; do grep -qx "./$path" <<<"$listing" || { echo "missing: $path"; return 1; }; done
}
lacks_files() {  # lacks_files DEB PATTERN: no path of the package matches
  ! dpkg-deb -c "$1" | awk '{ print $6 }' | grep -E "$2"
}
depends_on() {  # depends_on DEB NAME...: Depends names each package
  local depends name
  depends=$(dpkg-deb -f "$1" Depends)
  echo "Depends: $depends"
  shift
  for name in "$@"; do grep -qE "(^|, )$name( |,|$)" <<<"$depends" || { echo "not named: $name"; return 1; }; done
}
check "ze-velor holds the launcher, its faces, the desktop entry, the icons and the metainfo" has_files "$launcher_deb" \
  usr/bin/ze-launcher usr/share/ze-velor/fonts/NotoSans-Regular.ttf usr/share/ze-velor/fonts/NotoSans-SemiBold.ttf \
  usr/share/ze-velor/fonts/NotoSans-Bold.ttf usr/share/ze-velor/fonts/NotoSerif-Bold.ttf \
  usr/share/ze-velor/fonts/LICENSE usr/share/applications/ze-launcher.desktop \
  usr/share/icons/hicolor/scalable/apps/ze-launcher.svg usr/share/doc/ze-velor/copyright \
  usr/share/metainfo/vn.zevelor.launcher.metainfo.xml \
  $(for size in 16 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/ze-launcher.png"; done)
check "ze-velor holds none of the tools" lacks_files "$launcher_deb" 'bin/ze-(update|publish|devserver|render)$'
check "ze-velor-tools holds the tools" has_files "$tools_deb" \
  usr/bin/ze-update usr/bin/ze-publish usr/bin/ze-devserver usr/bin/ze-render usr/share/doc/ze-velor-tools/copyright
check "ze-velor-tools holds no launcher" lacks_files "$tools_deb" 'ze-launcher'
check "ze-velor-tools holds the nginx site, the timestamp's service, timer and user" has_files "$tools_deb" \
  etc/nginx/sites-available/ze-velor usr/lib/systemd/system/ze-timestamp.service \
  usr/lib/systemd/system/ze-timestamp.timer usr/lib/sysusers.d/ze-velor-tools.conf
check "the nginx site is a conffile" bash -c "dpkg-deb -I '$tools_deb' conffiles | grep -qx /etc/nginx/sites-available/ze-velor"
unit_safe() {  # the packaged unit, as systemd rates it: at most 4.0
  dpkg-deb -x "$tools_deb" "$work/tools-root"
  local unit="$work/tools-root/usr/lib/systemd/system/ze-timestamp.service" level
  grep -qx 'ExecStart=/usr/bin/ze-publish --timestamp /etc/ze-velor/timestamp.key /srv/ze-velor/out' "$unit"
  level=$(systemd-analyze security --offline=true "$unit" | sed -n 's/.*Overall exposure level for ze-timestamp.service: \([0-9.]*\).*/\1/p')
  echo "exposure $level"
  awk -v l="$level" 'BEGIN { exit !(l != "" && l <= 4.0) }'
}
check "the packaged timestamp service is rated at most 4.0 by systemd-analyze security" unit_safe
check "ze-velor depends on the libraries it links and loads" depends_on "$launcher_deb" \
  libsdl2-2.0-0 libsdl2-image-2.0-0 libcairo2 libpango-1.0-0 libfontconfig1 libxcb-res0 libssl3 libcurl4 libc6
check "ze-velor needs no font package" bash -c "! dpkg-deb -f '$launcher_deb' Depends | grep fonts-"
check "ze-velor-tools depends on libcurl, which it loads" depends_on "$tools_deb" libcurl4 libc6
check "lintian finds no error" lintian --fail-on error --suppress-tags-from-file /dev/null "$launcher_deb" "$tools_deb"
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  installed() {
    dpkg -i "$launcher_deb" "$tools_deb" && [ -x /usr/bin/ze-launcher ] && [ -x /usr/bin/ze-update ]
    local code=$?
    dpkg -r ze-velor ze-velor-tools
    return $code
  }
  check "dpkg -i installs both packages" installed
fi

# Software centres read the metainfo: it validates (without the network, which would fetch the
# screenshots) and names the desktop entry the package installs; each icon is the size it claims.
metainfo_valid() {
  local root="$work/metainfo-root" size
  dpkg-deb -x "$launcher_deb" "$root"
  appstreamcli validate --no-net --explain "$root/usr/share/metainfo/vn.zevelor.launcher.metainfo.xml"
  grep -q '<launchable type="desktop-id">ze-launcher.desktop</launchable>' "$root/usr/share/metainfo/vn.zevelor.launcher.metainfo.xml"
  [ -f "$root/usr/share/applications/ze-launcher.desktop" ]
  for size in 16 32 48 64 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/ze-launcher.png" | grep -q "PNG image data, $size x $size,"
  done
}
check "the AppStream metainfo validates and the icons have their sizes" metainfo_valid

# --- A virtual display for the launchers below
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -dpi 96 4>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=$(head -n 1 "$work/display")

# wait_for FILE PATTERN SECONDS: until the file has a line matching the pattern.
wait_for() {
  for _ in $(seq 1 $(($3 * 20))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "no '$2' in $1 after $3 s:"; cat "$1" 2>/dev/null; return 1
}

# --- The packaged launcher: /usr/bin/ze-launcher of the package, unpacked, runs the player's copy.
dpkg-deb -x "$launcher_deb" "$work/root"
bootstraps() {
  local data="$work/data" state="$work/packaged-state" game="$work/Games/ZE Velor"
  DISPLAY=":$display" ZE_DPI=96 XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$work/config" HOME="$work" \
    XDG_RUNTIME_DIR="$work" ZE_STATE_DUMP="$state" "$work/root/usr/bin/ze-launcher" >"$work/packaged.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  # The first start opens the dialog, which offers the game folder and asks for the address.
  wait_for "$state" '^settingsOpen=1' 20 || { cat "$work/packaged.log"; return 1; }
  # The copy is the packaged program, and it is what runs (the same process, by exec).
  cmp "$work/root/usr/bin/ze-launcher" "$game/ze-launcher"
  [ "$(readlink "/proc/$pid/exe")" = "$game/ze-launcher" ]
  grep -q "ZE_FONTS=$work/root/usr/share/ze-velor/fonts" <(tr '\0' '\n' <"/proc/$pid/environ")
  [ "$(cat "$work/config/ze-velor/game-folder")" = "$game" ]
  kill "$pid"
}
check "the packaged launcher runs the player's copy in ~/Games/ZE Velor and keeps that folder" bootstraps

# --- The bundle in bwrap: only the system's libraries that the exclude list names.
mkdir -p "$work/bundle"
tar -C "$work/bundle" -xzf "$bundle_tar"
bash tools/make-sample-game.sh "$work/source" 40 >/dev/null
"$build/ze-publish" "$work/source" "$work/published" --root "$build/root" --sign "$build/release-dev.key" \
  --timestamp-key "$build/timestamp-dev.key" >/dev/null
"$build/ze-devserver" --root "$work/published" --port-file "$work/port" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
server="http://127.0.0.1:$(cat "$work/port")"

# The root's libraries: those the exclude list names, and what they need, as the system has them.
mapfile -t exclude < <(grep -v '^\s*\(#\|$\)' tools/bundle-exclude.txt)
declare -A rooted=()
queue=()
for folder in /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu; do
  for pattern in "${exclude[@]}"; do
    for file in "$folder"/$pattern; do
      [ -e "$file" ] || continue
      name=$(basename "$file")
      [ -n "${rooted[$name]:-}" ] && continue
      rooted[$name]=$(readlink -f "$file")
      queue+=("$file")
    done
  done
done
while [ ${#queue[@]} -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r name path; do
    [ -n "${rooted[$name]:-}" ] && continue
    rooted[$name]=$(readlink -f "$path")
    queue+=("$path")
  done < <(ldd "$file" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
done
binds=()
for name in "${!rooted[@]}"; do binds+=(--ro-bind "${rooted[$name]}" "/usr/lib/x86_64-linux-gnu/$name"); done
echo "       (the root holds ${#rooted[@]} libraries: $(printf '%s\n' "${!rooted[@]}" | sort | tr '\n' ' '))"

# bundle_in_bwrap NAME SERVER PHASE RESULT [BWRAP_ARGUMENT...]: a fresh copy of the bundle as the
# game folder, started in the bare root (with the arguments' additions) against SERVER: it paints
# its first frame and its first update ends in PHASE with RESULT.
bundle_in_bwrap() {
  local name="$1" address="$2" phase="$3" result="$4" game="$work/games/$1"
  shift 4
  rm -rf "$game"
  mkdir -p "$work/games"
  cp -a "$work/bundle/ze-velor" "$game"
  bwrap --unshare-user-try --unshare-pid --unshare-uts --unshare-cgroup-try --die-with-parent \
    --tmpfs / --dir /usr/lib/x86_64-linux-gnu "${binds[@]}" \
    --symlink usr/lib /lib --symlink usr/lib /lib64 \
    --ro-bind "$(readlink -f /lib64/ld-linux-x86-64.so.2)" /usr/lib/ld-linux-x86-64.so.2 \
    --proc /proc --dev /dev --tmpfs /tmp --dir /home --dir /run \
    --ro-bind "/tmp/.X11-unix/X$display" "/tmp/.X11-unix/X$display" \
    --bind "$game" /game --clearenv --setenv DISPLAY ":$display" --setenv HOME /home \
    --setenv XDG_RUNTIME_DIR /run --setenv ZE_DPI 96 --setenv ZE_STATE_DUMP /game/state "$@" \
    /game/ze-launcher --server "$address" >"$work/bwrap-$name.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  wait_for "$game/state" '^phase=' 20 || { cat "$work/bwrap-$name.log"; return 1; }
  echo "first frame painted"
  wait_for "$game/state" "^phase=$phase" 120 || { cat "$work/bwrap-$name.log"; return 1; }
  grep -q "^result=$result\$" "$game/state" || { cat "$game/state"; return 1; }
  [ "$phase" != 2 ] || cmp "$work/source/Main.exe" "$game/Main.exe"
  kill "$pid"
}
check "the bundle paints its first frame and installs the demo game in a bare root (bwrap)" \
  bundle_in_bwrap plain "$server" 2 2

# HTTPS through nginx with an authority of this test's own, which the root holds where each
# distribution keeps its authorities (or where OpenSSL's variables say): the bundle's libcurl,
# built on Debian, knows Debian's path alone.
tls="$work/tls"
mkdir -p "$tls/hashed" "$work/nginx-temp"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZE test authority" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$tls/san.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/san.ext" -out "$tls/server.pem" 2>/dev/null
cp "$tls/ca.pem" "$tls/hashed/"
openssl rehash "$tls/hashed"
tls_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
user root;
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx-temp/body;
  proxy_temp_path $work/nginx-temp/proxy;
  fastcgi_temp_path $work/nginx-temp/fastcgi;
  uwsgi_temp_path $work/nginx-temp/uwsgi;
  scgi_temp_path $work/nginx-temp/scgi;
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    location / { proxy_pass $server; proxy_buffering off; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break; sleep 0.05; done
https_server="https://127.0.0.1:$tls_port"
ca="$tls/ca.pem"
check "over HTTPS, no authority in the root: the update fails" bundle_in_bwrap no-ca "$https_server" 3 '[0-9]*'
check "over HTTPS, Debian and Ubuntu (/etc/ssl/certs/ca-certificates.crt)" bundle_in_bwrap debian "$https_server" 2 2 \
  --ro-bind "$ca" /etc/ssl/certs/ca-certificates.crt
check "over HTTPS, Fedora and RHEL (/etc/pki/tls/certs/ca-bundle.crt)" bundle_in_bwrap fedora "$https_server" 2 2 \
  --ro-bind "$ca" /etc/pki/tls/certs/ca-bundle.crt --symlink /etc/pki/tls/certs /etc/ssl/certs
check "over HTTPS, RHEL (/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem)" bundle_in_bwrap rhel "$https_server" 2 2 \
  --ro-bind "$ca" /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem
check "over HTTPS, openSUSE (/etc/ssl/ca-bundle.pem)" bundle_in_bwrap opensuse "$https_server" 2 2 \
  --ro-bind "$ca" /etc/ssl/ca-bundle.pem --dir /etc/ssl/certs
check "over HTTPS, openSUSE (/var/lib/ca-certificates/ca-bundle.pem)" bundle_in_bwrap opensuse-var "$https_server" 2 2 \
  --ro-bind "$ca" /var/lib/ca-certificates/ca-bundle.pem
check "over HTTPS, Arch (/etc/ca-certificates/extracted/tls-ca-bundle.pem)" bundle_in_bwrap arch "$https_server" 2 2 \
  --ro-bind "$ca" /etc/ca-certificates/extracted/tls-ca-bundle.pem
check "over HTTPS, SSL_CERT_FILE" bundle_in_bwrap cert-file "$https_server" 2 2 \
  --ro-bind "$ca" /opt/authority.pem --setenv SSL_CERT_FILE /opt/authority.pem
check "over HTTPS, SSL_CERT_DIR" bundle_in_bwrap cert-dir "$https_server" 2 2 \
  --ro-bind "$tls/hashed" /opt/authorities --setenv SSL_CERT_DIR /opt/authorities

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
