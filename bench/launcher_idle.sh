#!/usr/bin/env bash
# The launcher window on a virtual X server at 96 DPI: start-up to the first painted frame of the
# launcher as built, as the portable bundle has it and as the Debian package installs it (through
# its copy in the player's game folder), CPU use and resident memory while it sits idle with the
# window shown, and the window thread's share of one core while an update downloads. Then on
# Wayland (weston, headless): start-up as built, and idle CPU and memory.
# Usage: bench/launcher_idle.sh [IDLE_SECONDS]
# The bundle and the package come from build-release/packages (tools/package.sh makes them when
# missing). The system's fonts count: fonts-noto-cjk and fonts-noto-color-emoji are installed.
source "$(dirname "$0")/lib.sh"
idle="${1:-30}"
packages=build-release/packages
[ -e "$packages/ze-velor-launcher-linux-x86_64.tar.gz" ] || bash tools/package.sh build-release >/dev/null

Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -dpi 96 4>"$BENCH_WORK/display" >/dev/null 2>&1 &
BENCH_PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$BENCH_WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$BENCH_WORK/display")"
export ZE_DPI=96 XDG_RUNTIME_DIR="$BENCH_WORK"

# A game of 200 files, 64 MiB in all, served at 200 KB/s a file so that an update lasts a while.
make_files "$BENCH_WORK/source" 200 1 $((640 * 1024)) >/dev/null
build/ze-publish "$BENCH_WORK/source" "$BENCH_WORK/published" --root build/root --sign build/release-dev.key --timestamp-key build/timestamp-dev.key >/dev/null
start_devserver "$BENCH_WORK/published"

# ticks PID [TID]: user + system clock ticks of the process, or of one of its threads.
ticks() {
  local stat="/proc/$1/stat"
  [ $# -ge 2 ] && stat="/proc/$1/task/$2/stat"
  awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$stat"
}
hz=$(getconf CLK_TCK)
percent() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

# install FOLDER: copies the launcher into FOLDER, as a player's game folder holds it.
install() {
  mkdir -p "$1"
  cp build/ze-launcher "$1/ze-launcher"
}
# launch PROGRAM STATE ARGS...: starts a launcher with its state file; sets LAUNCHER and STATE.
# A packaged launcher keeps its game folder below $BENCH_WORK/data.
launch() {
  local program="$1"
  STATE="$2"
  shift 2
  # A Vietnamese desktop: the status texts waited for below are the ones a first start picks there.
  LC_MESSAGES=vi_VN.UTF-8 XDG_DATA_HOME="$BENCH_WORK/data" ZE_STATE_DUMP="$STATE" "$program" "$@" >/dev/null 2>&1 &
  LAUNCHER=$!
  BENCH_PIDS+=($LAUNCHER)
}
wait_state() {  # wait_state PATTERN
  for _ in $(seq 1 6000); do grep -q "$1" "$STATE" 2>/dev/null && return 0; sleep 0.01; done
  echo "the launcher did not reach '$1'"; exit 1
}
stop_launcher() { kill "$LAUNCHER" 2>/dev/null || true; wait "$LAUNCHER" 2>/dev/null || true; }

echo "ze-launcher at 96 DPI on $DISPLAY"

# The three launchers, each in its game folder: as built, the bundle, the package's.
install "$BENCH_WORK/built"
mkdir -p "$BENCH_WORK/bundle" "$BENCH_WORK/package"
tar -C "$BENCH_WORK/bundle" -xzf "$packages/ze-velor-launcher-linux-x86_64.tar.gz"
dpkg-deb -x "$(ls "$packages"/ze-velor_*_amd64.deb)" "$BENCH_WORK/package"
mkdir -p "$BENCH_WORK/data/ze-velor"
for folder in built bundle/ze-velor data/ze-velor; do
  printf '[CONNECTION SETTINGS]\nServerIP=%s\n' "$DEV_URL" >"$BENCH_WORK/$folder/config.ini"
done

# Start-up: from the fork to the first frame on the screen, which the state file follows at once;
# a player's start, with the server's address already in config.ini. The best of five starts, and
# the least processor time one took.
startup() {  # startup NAME PROGRAM
  local best=999999 best_cpu=999999 s cpu t
  for run in 1 2 3 4 5; do
    rm -f "$BENCH_WORK/state"
    t=$(now_ns)
    launch "$2" "$BENCH_WORK/state"
    while [ ! -e "$STATE" ]; do sleep 0.002; done
    # Held at once, so that the tasks started after the first frame add little to its time.
    kill -STOP "$LAUNCHER"
    s=$(seconds_since "$t")
    cpu=$(ticks "$LAUNCHER")
    kill -CONT "$LAUNCHER"
    best=$(awk -v a="$s" -v b="$best" 'BEGIN { print (a < b) ? a : b }')
    best_cpu=$(awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { print (a < b) ? a : b }')
    stop_launcher
  done
  awk -v s="$best" -v n="$1" 'BEGIN { printf "%-44s %8.0f ms  (goal: under 100 ms)\n", "start-up, " n " (best of 5)", s * 1000 }'
  # The same start-up in processor time, which a busy machine does not stretch.
  awk -v t="$best_cpu" -v hz="$hz" 'BEGIN { printf "%-44s %8.0f ms  (goal: under 100 ms)\n", "  processor time it took (user + system)", t * 1000 / hz }'
}
startup "as built" "$BENCH_WORK/built/ze-launcher"
startup "the bundle" "$BENCH_WORK/bundle/ze-velor/ze-launcher"
startup "the package" "$BENCH_WORK/package/usr/bin/ze-launcher"
echo "  (load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg); $(fc-list | wc -l) fonts installed)"

# The window thread during an update: its own ticks while the files download.
curl -s -X POST "$DEV_URL/_dev/fault?path=/content/*&kind=slow&value=200000" >/dev/null
install "$BENCH_WORK/game"
launch "$BENCH_WORK/game/ze-launcher" "$BENCH_WORK/game/state" --server "$DEV_URL"
wait_state '^status=Đang tải'
before=$(ticks "$LAUNCHER" "$LAUNCHER"); all_before=$(ticks "$LAUNCHER"); t=$(now_ns)
wait_state '^phase=2'
s=$(seconds_since "$t")
after=$(ticks "$LAUNCHER" "$LAUNCHER"); all_after=$(ticks "$LAUNCHER")
printf '%-44s %8s %%  over %.1f s (goal: under 3 %%)\n' "window thread during the update" \
  "$(percent $((after - before)) "$s")" "$s"
printf '%-44s %8s %%\n' "whole process during the update" "$(percent $((all_after - all_before)) "$s")"

# Idle: the window shown, no update running, only the 30 s status timer.
idle_figures() {
  local before after t s rss
  sleep 1
  before=$(ticks "$LAUNCHER"); t=$(now_ns)
  sleep "$idle"
  s=$(seconds_since "$t"); after=$(ticks "$LAUNCHER")
  printf '%-44s %8s %%  over %.0f s (goal: under 0.5 %%)\n' "idle CPU, whole process" "$(percent $((after - before)) "$s")" "$s"
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$LAUNCHER/status")
  awk -v k="$rss" 'BEGIN { printf "%-44s %8.1f MiB (goal: under 60 MiB)\n", "resident memory, idle", k / 1024 }'
}
curl -s -X POST "$DEV_URL/_dev/clear" >/dev/null
idle_figures
stop_launcher

# The same launcher on Wayland: weston on the virtual X server (its X11 backend and software
# renderer; its headless backend has no seat, which SDL 2.26's Wayland driver does not survive)
# and SDL's Wayland driver, where the frames go through a renderer's texture. Start-up as built,
# then idle in the game folder the update above filled.
mkdir -m 700 "$BENCH_WORK/wayland"
XDG_RUNTIME_DIR="$BENCH_WORK/wayland" weston --backend=x11-backend.so --use-pixman --shell=kiosk-shell.so \
  --socket=wl-bench --width=1280 --height=800 --idle-time=0 >"$BENCH_WORK/weston.log" 2>&1 &
BENCH_PIDS+=($!)
for _ in $(seq 1 100); do [ -S "$BENCH_WORK/wayland/wl-bench" ] && break; sleep 0.05; done
export WAYLAND_DISPLAY="$BENCH_WORK/wayland/wl-bench" SDL_VIDEODRIVER=wayland
echo "ze-launcher at 96 DPI on Wayland (weston $(weston --version | awk '{ print $2 }'), X11 backend)"
startup "as built, on Wayland" "$BENCH_WORK/built/ze-launcher"
launch "$BENCH_WORK/game/ze-launcher" "$BENCH_WORK/game/state"
wait_state '^phase=2'
idle_figures
stop_launcher
