#!/usr/bin/env bash
# Checks what tools/package.sh made in BUILD_DIR/packages:
#   - the packages' contents and dependencies (dpkg-deb -c, dpkg -I) and lintian's verdict;
#   - the packaged /usr/bin/ze-launcher, unpacked, copying itself into the player's game folder
#     and running that copy up to its first painted frame; in CI (as root), dpkg -i of both;
#   - the bundle in bwrap, in a root that holds only the libraries tools/bundle-exclude.txt takes
#     from the system (and those they need) under Xvfb: it paints its first frame and installs
#     the demo game from ze-devserver.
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
check "ze-velor holds the launcher, its faces, the desktop entry and the icon" has_files "$launcher_deb" \
  usr/bin/ze-launcher usr/share/ze-velor/fonts/NotoSans-Regular.ttf usr/share/ze-velor/fonts/NotoSans-SemiBold.ttf \
  usr/share/ze-velor/fonts/NotoSans-Bold.ttf usr/share/ze-velor/fonts/NotoSerif-Bold.ttf \
  usr/share/ze-velor/fonts/LICENSE usr/share/applications/ze-launcher.desktop \
  usr/share/icons/hicolor/scalable/apps/ze-launcher.svg usr/share/doc/ze-velor/copyright
check "ze-velor holds none of the tools" lacks_files "$launcher_deb" 'bin/ze-(update|publish|devserver|render)$'
check "ze-velor-tools holds the tools" has_files "$tools_deb" \
  usr/bin/ze-update usr/bin/ze-publish usr/bin/ze-devserver usr/bin/ze-render usr/share/doc/ze-velor-tools/copyright
check "ze-velor-tools holds no launcher" lacks_files "$tools_deb" 'ze-launcher'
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
  local data="$work/data" state="$work/packaged-state"
  DISPLAY=":$display" ZE_DPI=96 XDG_DATA_HOME="$data" HOME="$work" XDG_RUNTIME_DIR="$work" \
    ZE_STATE_DUMP="$state" "$work/root/usr/bin/ze-launcher" >"$work/packaged.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  wait_for "$state" '^phase=0' 20 || { cat "$work/packaged.log"; return 1; }
  # The copy is the packaged program, and it is what runs (the same process, by exec).
  cmp "$work/root/usr/bin/ze-launcher" "$data/ze-velor/ze-launcher"
  [ "$(readlink "/proc/$pid/exe")" = "$data/ze-velor/ze-launcher" ]
  grep -q "ZE_FONTS=$work/root/usr/share/ze-velor/fonts" <(tr '\0' '\n' <"/proc/$pid/environ")
  kill "$pid"
}
check "the packaged launcher runs the player's copy in \$XDG_DATA_HOME/ze-velor" bootstraps

# --- The bundle in bwrap: only the system's libraries that the exclude list names.
mkdir -p "$work/bundle"
tar -C "$work/bundle" -xzf "$bundle_tar"
game="$work/bundle/ze-velor"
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

in_bwrap() {
  local state="$game/state"
  bwrap --unshare-user-try --unshare-pid --unshare-uts --unshare-cgroup-try --die-with-parent \
    --tmpfs / --dir /usr/lib/x86_64-linux-gnu "${binds[@]}" \
    --symlink usr/lib /lib --symlink usr/lib /lib64 \
    --ro-bind "$(readlink -f /lib64/ld-linux-x86-64.so.2)" /usr/lib/ld-linux-x86-64.so.2 \
    --proc /proc --dev /dev --tmpfs /tmp --dir /home --dir /run \
    --ro-bind "/tmp/.X11-unix/X$display" "/tmp/.X11-unix/X$display" \
    --bind "$game" /game --clearenv --setenv DISPLAY ":$display" --setenv HOME /home \
    --setenv XDG_RUNTIME_DIR /run --setenv ZE_DPI 96 --setenv ZE_STATE_DUMP /game/state \
    /game/ze-launcher --server "$server" >"$work/bwrap.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  wait_for "$state" '^phase=' 20 || { cat "$work/bwrap.log"; return 1; }
  echo "first frame painted"
  wait_for "$state" '^result=2' 120 || { cat "$work/bwrap.log"; return 1; }
  cmp "$work/source/Main.exe" "$game/Main.exe"
  kill "$pid"
}
check "the bundle paints its first frame and installs the demo game in a bare root (bwrap)" in_bwrap

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
