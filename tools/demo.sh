#!/usr/bin/env bash
# The launcher against the built-in demo server: publish a generated sample game, serve it on
# loopback with the launcher's news, status and ticket endpoints and a game server stand-in, copy
# ze-launcher into a fresh game folder and open it there.
#   On a desktop ($DISPLAY or $WAYLAND_DISPLAY answers): the launcher opens pointed at the demo
#   server, installs the game, and PLAY starts the sample client (a Windows program under Wine
#   where Wine is installed; its output is in demo/game/.launcher/game.log).
#   Without one (or with --headless): the same flow runs on a virtual X server (Xvfb), clicked
#   through with real X input (xdotool), with a screenshot of each step in demo/screens/.
set -euo pipefail
cd "$(dirname "$0")/.."
headless=""
[ "${1:-}" = "--headless" ] && headless=1
bash tools/install-deps.sh
bash tools/build.sh build
demo="$PWD/demo"
mkdir -p "$demo"
# Made afresh each time (the same bytes), so an older demo folder gets today's game client.
bash tools/make-sample-game.sh "$demo/source"
# Signed with the build's development key, which this launcher trusts; an operator signs with
# the private key of their own build (see the README).
build/ze-publish "$demo/source" "$demo/published" --chunks --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key
# The news document's background picture, served from the tree like any file.
mkdir -p "$demo/published/launcher"
cp tools/sample-service/background.png "$demo/published/launcher/background.png"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

rm -f "$demo/port"
# Each game file comes at 1 MB/s, so the install takes a few seconds and its progress shows.
build/ze-devserver --root "$demo/published" --port-file "$demo/port" \
  --news tools/sample-service/news.json --players 128 \
  --game-port 0 --game-list c2 --game-loads 35,60,20 \
  --fault "/content/Data/*=slow:1000000" >"$demo/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$demo/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$demo/port")"
echo "demo server at $url (log: $demo/server.log)"
echo "  news (Vietnamese and English): $url/launcher/news.json"
echo "  status:                        $url/launcher/status.json says $(curl -s "$url/launcher/status.json")"
echo "  game server stand-in:          $(sed -n 's/^game server stand-in at //p' "$demo/server.log")"

# The launcher lives in its game folder and installs the game beside itself, with its faces as
# the portable bundle has them.
game="$demo/game"
rm -rf "$game"
mkdir -p "$game"
cp build/ze-launcher "$game/ze-launcher"
cp -r build/fonts "$game/fonts"
# The game's own settings name the stand-in's port, so the server panel's load row fills; the
# server's address is still left for the first start to ask for.
game_port=$(sed -n 's/^game server stand-in at .*://p' "$demo/server.log")
printf '[CONNECTION SETTINGS]\nServerPort=%s\n' "$game_port" >"$game/config.ini"
received="$game/launch-environment.txt"

show_received() {
  [ -s "$received" ] || { echo "the game client did not write $received"; exit 1; }
  echo "the game client wrote what it received to $received:"
  while IFS='=' read -r name value; do
    if [ -n "$value" ]; then echo "  $name: ${#value} characters"; else echo "  $name: not given"; fi
  done <"$received"
}

display_answers() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

if [ -z "$headless" ] && display_answers; then
  echo "== opening $game/ze-launcher on your desktop; it installs the game, then click PLAY (VÀO GAME)"
  "$game/ze-launcher" --server "$url"
  [ -s "$received" ] && show_received
  exit 0
fi

# ---- No desktop: a virtual X server, real X input, a screenshot of each step -------------------
screens="$demo/screens"
rm -rf "$screens"
mkdir -p "$screens"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -dpi 96 4>"$demo/display" >"$demo/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$demo/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$demo/display")"
echo "== no desktop: running the launcher on the virtual display $DISPLAY"

state="$demo/launcher-state"
rm -f "$state"
# ZE_STATE_DUMP makes the launcher write what it shows (phase, result, dialog, status line) after
# each frame; the steps below wait on it instead of guessing times.
ZE_DPI=96 ZE_STATE_DUMP="$state" "$game/ze-launcher" >"$demo/launcher.log" 2>&1 &
launcher=$!
pids+=($launcher)

wait_for() {  # wait_for PATTERN: until the state file has a line matching it (60 s at most)
  for _ in $(seq 1 1200); do
    grep -q "$1" "$state" 2>/dev/null && return 0
    kill -0 "$launcher" 2>/dev/null || { echo "the launcher ended early; see $demo/launcher.log"; exit 1; }
    sleep 0.05
  done
  echo "the launcher did not reach '$1'; it shows:"; cat "$state"; exit 1
}
step=0
shot() {  # shot NAME: a screenshot of the launcher window
  step=$((step + 1))
  local file
  file="$screens/$(printf '%02d' "$step")-$1.png"
  import -window "$window" "$file"
  echo "  screenshot: $file ($(sed -n 's/^status=//p' "$state"))"
}

wait_for '^settingsOpen=1'
window=$(xdotool search --sync --onlyvisible --pid "$launcher" --classname VoZodevozoWindow | head -n 1)
echo "== first start: no server address is known, so the settings dialog opens"
shot settings-dialog
xdotool windowfocus --sync "$window"
xdotool type --delay 30 "$url"
shot address-typed
xdotool key Return
echo "== Enter saves the address and starts the install"
# The status line speaks the desktop's language, which a first start takes.
wait_for '^status=\(Đang tải\|Đang cài\|Downloading\|Fetching\|Installing\)'
shot installing
wait_for '^phase=2'
shot ready
echo "== clicking PLAY (VÀO GAME)"
xdotool mousemove --window "$window" 852 522
sleep 0.3
shot play-hovered
xdotool click 1
# A Windows client under Wine starts in a few seconds, in a prefix prepared during the install.
for _ in $(seq 1 1800); do [ -s "$received" ] && break; sleep 0.05; done
show_received
echo "screenshots of each step: $screens/"
