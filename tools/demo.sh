#!/usr/bin/env bash
# The launcher's main job against the built-in demo server: publish a generated sample game,
# serve it on loopback with the launcher's news, status and ticket endpoints and a game server
# stand-in, install it into a fresh folder, then run again with --play to start the game client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build
demo="$PWD/demo"
mkdir -p "$demo"
# Made afresh each time (the same bytes), so an older demo folder gets today's game client.
bash tools/make-sample-game.sh "$demo/source"
build/ze-publish "$demo/source" "$demo/published"
# The news document's background picture, served from the tree like any file.
mkdir -p "$demo/published/launcher"
cp tools/sample-service/background.png "$demo/published/launcher/background.png"

rm -f "$demo/port"
build/ze-devserver --root "$demo/published" --port-file "$demo/port" \
  --news tools/sample-service/news.json --players 128 \
  --game-port 0 --game-list c2 --game-loads 35,60,20 >"$demo/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$demo/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$demo/port")"
echo "demo server at $url"
echo "  news (Vietnamese and English): $url/launcher/news.json"
echo "  background picture:            $url/launcher/background.png"
echo "  status:                        $url/launcher/status.json says $(curl -s "$url/launcher/status.json")"
echo "  launch tickets:                POST $url/launcher/ticket"
echo "  game server stand-in:          $(sed -n 's/^game server stand-in at //p' "$demo/server.log")"

rm -rf "$demo/game"
echo "== first run: install into $demo/game"
build/ze-update --folder "$demo/game" --content-url "$url" --lang en
echo "== second run, then start the game client"
build/ze-update --folder "$demo/game" --content-url "$url" --lang en --play

# The launcher does not wait for the game; the stand-in client writes its file at once.
received="$demo/game/launch-environment.txt"
for _ in $(seq 1 100); do [ -s "$received" ] && break; sleep 0.05; done
[ -s "$received" ] || { echo "the game client did not write $received"; exit 1; }
echo "the game client wrote what it received to $received:"
while IFS='=' read -r name value; do
  if [ -n "$value" ]; then echo "  $name: ${#value} characters"; else echo "  $name: not given"; fi
done <"$received"
