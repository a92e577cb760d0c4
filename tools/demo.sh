#!/usr/bin/env bash
# The launcher's main job against the built-in demo server: publish a generated sample game,
# serve it on loopback, install it into a fresh folder, then run again to show it is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build
demo="$PWD/demo"
mkdir -p "$demo"
[ -d "$demo/source" ] || bash tools/make-sample-game.sh "$demo/source"
build/ze-publish "$demo/source" "$demo/published"

rm -f "$demo/port"
build/ze-devserver --root "$demo/published" --port-file "$demo/port" >"$demo/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$demo/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$demo/port")"
echo "demo server at $url"

rm -rf "$demo/game"
echo "== first run: install into $demo/game"
build/ze-update --folder "$demo/game" --content-url "$url" --lang en
echo "== second run"
build/ze-update --folder "$demo/game" --content-url "$url" --lang en
