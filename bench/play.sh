#!/usr/bin/env bash
# PLAY with a Windows game client under Wine, on a virtual X server: the sample client of
# tools/sample-client, installed by the launcher from a local server as the demo does it.
#   - The first PLAY after the first install: how long it waits for the Wine prefix, which the
#     install prepared in the background.
#   - PLAY to the client's first line (it prints the time it started), the prefix ready, against
#     `WINEPREFIX=... wine Main.exe` started by hand in the same prefix; both from a stopped
#     wineserver, taking turns, the median of RUNS each.
# Usage: bench/play.sh [RUNS]
source "$(dirname "$0")/lib.sh"
runs="${1:-3}"
command -v wine >/dev/null || { echo "wine is not installed"; exit 1; }

Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -dpi 96 4>"$BENCH_WORK/display" >/dev/null 2>&1 &
BENCH_PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$BENCH_WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$BENCH_WORK/display")"
export ZE_DPI=96 XDG_RUNTIME_DIR="$BENCH_WORK"

# The demo's game, served as the demo serves it: each game file at 1 MB/s.
bash tools/make-sample-game.sh "$BENCH_WORK/source" >/dev/null
build/ze-publish "$BENCH_WORK/source" "$BENCH_WORK/published" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
start_devserver "$BENCH_WORK/published" --fault "/content/Data/*=slow:1000000"

game="$BENCH_WORK/game"
mkdir -p "$game"
cp build/ze-launcher "$game/ze-launcher"
printf '[CONNECTION SETTINGS]\nServerIP=%s\n' "$DEV_URL" >"$game/config.ini"
# The launcher stays open and follows the game, so that PLAY can be pressed again.
printf '[Launcher]\nLanguage=en\nCloseOnPlay=0\n' >"$game/launcher.ini"
prefix="$game/.launcher/wine"
log="$game/.launcher/game.log"
state="$BENCH_WORK/state"

now_ms() { date +%s%3N; }
# first_line_ms FILE SINCE_MS: waits for the client's first line in FILE; its time less SINCE_MS.
first_line_ms() {
  for _ in $(seq 1 6000); do
    line=$(grep -m 1 -o 'client started at [0-9]*' "$1" 2>/dev/null || true)
    [ -n "$line" ] && { echo $(( ${line##* } - $2 )); return 0; }
    sleep 0.01
  done
  echo "the client never printed its first line in $1" >&2; exit 1
}
wait_state() {  # wait_state PATTERN
  for _ in $(seq 1 12000); do grep -q "$1" "$state" 2>/dev/null && return 0; sleep 0.01; done
  echo "the launcher did not reach '$1':"; cat "$state"; exit 1
}
stop_wine() { WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

t=$(now_ns)
ZE_STATE_DUMP="$state" "$game/ze-launcher" >"$BENCH_WORK/launcher.log" 2>&1 &
launcher=$!
BENCH_PIDS+=($launcher)
wait_state '^result=2'
install_s=$(seconds_since "$t")
window=$(xdotool search --sync --onlyvisible --pid "$launcher" --classname VoZodevozoWindow | head -n 1)
# press_play: moves the pointer onto PLAY, as a player's rests there, and clicks; sets CLICKED to
# the time of the click the launcher took. Under Xvfb without a window manager a click now and
# then goes nowhere: it is clicked again once the launcher has shown nothing for a second.
press_play() {
  for _ in 1 2 3 4 5; do
    xdotool mousemove --window "$window" 852 522
    sleep 0.3
    CLICKED=$(now_ms)
    xdotool click 1
    for _ in $(seq 1 100); do
      grep -q '^status=\(Starting\|Preparing\|The game is running\)' "$state" && return 0
      sleep 0.01
    done
  done
  echo "the launcher never took the click on PLAY"; exit 1
}

# The first PLAY: the prefix may still be in preparation.
ready_before=no
[ -e "$game/.launcher/wine.ready" ] && ready_before=yes
# played CLICKED: the client's first line after a PLAY at CLICKED, then waits for the game's end.
played() {
  first_line_ms "$log" "$1"
  wait_state '^result=8'
  wait_state '^result=0'
  stop_wine
}
rm -f "$log"
press_play
clicked=$CLICKED
for _ in $(seq 1 12000); do [ -e "$game/.launcher/wine.ready" ] && break; sleep 0.01; done
prefix_wait=$(( $(now_ms) - clicked ))
[ "$ready_before" = yes ] && prefix_wait=0
first_play=$(played "$clicked")

# The launcher and the hand take turns, so that a machine that gets busier or quieter meanwhile
# weighs on both alike.
launcher_ms=()
hand_ms=()
for _ in $(seq 1 "$runs"); do
  sleep 0.5
  rm -f "$log"
  press_play
  clicked=$CLICKED
  launcher_ms+=("$(played "$clicked")")
  out="$BENCH_WORK/by-hand.log"
  started=$(now_ms)
  (cd "$game" && WINEPREFIX="$prefix" wine Main.exe >"$out" 2>&1)
  hand_ms+=("$(first_line_ms "$out" "$started")")
  stop_wine
done

by_launcher=$(printf '%s\n' "${launcher_ms[@]}" | median)
by_hand=$(printf '%s\n' "${hand_ms[@]}" | median)
echo "first install (sample game, Data at 1 MB/s a file)  $install_s s; prefix ready before the first PLAY: $ready_before"
echo "first PLAY: waited for the prefix                   $prefix_wait ms (goal: at most 1000 ms)"
echo "first PLAY to the client's first line               $first_play ms"
echo "PLAY to the client's first line, prefix ready       $by_launcher ms (runs: ${launcher_ms[*]})"
echo "WINEPREFIX=... wine Main.exe by hand                $by_hand ms (runs: ${hand_ms[*]})"
awk -v a="$by_launcher" -v b="$by_hand" 'BEGIN { printf "ratio launcher / by hand                             %.2f (goal: at most 1.20)\n", a / b }'
