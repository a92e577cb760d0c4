#!/usr/bin/env bash
# PLAY with a Windows game client under Wine, on a virtual X server: the sample client of
# tools/sample-client, installed by the launcher from a local server as the demo does it. Every
# figure runs from a click on PLAY to the game's first window on the display (the sample client's
# "ZE Velor sample client" mapped, as xdotool finds it), against the same client started by hand
# (`wine Main.exe`, from the same state of the prefix):
#   - the first PLAY right after the first install, the prefix prepared meanwhile in the background;
#   - the first PLAY on a fresh prefix (none on the disk, so that PLAY prepares it) against
#     `wine Main.exe` by hand on a fresh prefix, which Wine then makes itself;
#   - a later PLAY, the prefix ready and its wineserver stopped, against `wine Main.exe` by hand.
# The launcher and the hand take turns, the median of RUNS each.
# Usage: bench/play.sh [RUNS]
source "$(dirname "$0")/lib.sh"
runs="${1:-3}"
command -v wine >/dev/null || { echo "wine is not installed"; exit 1; }

Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -dpi 96 4>"$BENCH_WORK/display" >/dev/null 2>&1 &
BENCH_PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$BENCH_WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$BENCH_WORK/display")"
# The client keeps its window a second, so that a run does not wait long for the game's end.
export ZE_DPI=96 XDG_RUNTIME_DIR="$BENCH_WORK" ZE_CLIENT_WINDOW_MS=1000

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
state="$BENCH_WORK/state"
title='^ZE Velor sample client$'
# What the launcher's preparation gives wine, so that a fresh prefix made by hand does not stop
# at Wine's offer to install Mono and Gecko either.
overrides='mscoree,mshtml=;winemenubuilder.exe=d'

now_ms() { date +%s%3N; }
# window_ms SINCE_MS: waits for the game's window on the display; the time it took since SINCE_MS.
window_ms() {
  for _ in $(seq 1 6000); do
    if xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then
      echo $(( $(now_ms) - $1 ))
      return 0
    fi
    sleep 0.01
  done
  echo "the game's window never showed" >&2; exit 1
}
# no_window: waits until the last run's window has gone.
no_window() {
  for _ in $(seq 1 3000); do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || return 0
    sleep 0.01
  done
}
wait_state() {  # wait_state PATTERN
  for _ in $(seq 1 12000); do grep -q "$1" "$state" 2>/dev/null && return 0; sleep 0.01; done
  echo "the launcher did not reach '$1':"; cat "$state"; exit 1
}
stop_wine() { WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true; }
fresh_prefix() { stop_wine; rm -rf "$prefix" "$game/.launcher/wine.ready"; }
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
# by_launcher: PLAY to the game's window, then waits for the game's end.
by_launcher() {
  no_window
  press_play
  window_ms "$CLICKED"
  wait_state '^result=16'
  stop_wine
}
# by_hand [VARIABLE=VALUE...]: `wine Main.exe` to its window, then waits for its end.
by_hand() {
  no_window
  local started
  started=$(now_ms)
  (cd "$game" && env WINEPREFIX="$prefix" "$@" wine Main.exe >"$BENCH_WORK/by-hand.log" 2>&1) &
  local pid=$!
  window_ms "$started"
  wait "$pid" || true
  stop_wine
}

# The first PLAY right after the first install: the prefix may still be in preparation.
ready_before=no
[ -e "$game/.launcher/wine.ready" ] && ready_before=yes
first_play=$(by_launcher)

first_launcher=()
first_hand=()
later_launcher=()
later_hand=()
# A prefix made by hand has no mark of a finished preparation, so the launcher would prepare it
# again: the later PLAYs follow the launcher's own first one.
for _ in $(seq 1 "$runs"); do
  fresh_prefix
  first_hand+=("$(by_hand WINEDLLOVERRIDES="$overrides")")
  fresh_prefix
  first_launcher+=("$(by_launcher)")
  later_launcher+=("$(by_launcher)")
  later_hand+=("$(by_hand)")
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fl=$(printf '%s\n' "${first_launcher[@]}" | median)
fh=$(printf '%s\n' "${first_hand[@]}" | median)
ll=$(printf '%s\n' "${later_launcher[@]}" | median)
lh=$(printf '%s\n' "${later_hand[@]}" | median)
echo "first install (sample game, Data at 1 MB/s a file)  $install_s s; prefix ready before the first PLAY: $ready_before"
echo "first PLAY after it, to the game's window           $first_play ms"
echo "first PLAY, fresh prefix, to the game's window      $fl ms (runs: ${first_launcher[*]})"
echo "  wine Main.exe by hand, fresh prefix               $fh ms (runs: ${first_hand[*]})"
echo "  ratio launcher / by hand                          $(ratio "$fl" "$fh") (goal: at most 1.20)"
echo "later PLAY, prefix ready, to the game's window      $ll ms (runs: ${later_launcher[*]})"
echo "  wine Main.exe by hand                             $lh ms (runs: ${later_hand[*]})"
echo "  ratio launcher / by hand                          $(ratio "$ll" "$lh") (goal: at most 1.20)"
