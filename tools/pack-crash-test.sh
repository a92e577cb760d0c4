#!/usr/bin/env bash
# Kills first installs from packs at random moments and starts them again: ze-update against
# ze-devserver, with SIGKILL after a random delay, several times per install. After every kill each
# file in place must have its index digest and every recorded digest must be its file's; the run
# that is let finish must leave a complete install without any ".part", and a run after it must
# find the game up to date.
# Usage: tools/pack-crash-test.sh [ROUNDS [KILLS_PER_ROUND [BUILD_DIR]]]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-10}"
kills_per_round="${2:-8}"
build="${3:-build}"
bash tools/build.sh "$build" >/dev/null

# The game folders live in memory when possible: deleting thousands of files that reached the disk
# is slow where freed blocks are discarded, and a kill tests the process, not the disk.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work=$(mktemp -d "$base/ze-pack-crash-XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 8,000 files of 1 to 64 KiB in nested folders, a few of them empty and 20 of 2 to 8 MiB, so that
# kills also fall while a file is half written.
python3 - "$work/source" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(11)
block = os.urandom(1 << 20)
for i in range(8000):
    folder = os.path.join(root, "Data", "d%02d" % (i % 30), "e%02d" % (i // 30 % 20))
    os.makedirs(folder, exist_ok=True)
    size = 0 if i % 97 == 0 else rng.randint(1024, 65536)
    start = rng.randint(0, len(block) - size - 8)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write((i.to_bytes(8, "little") + block[start:start + size])[:size])
        if i % 400 == 7:
            f.write(block * rng.randint(2, 8))
PY

mkdir -p "$work/site"
"$build/ze-devserver" --root "$work/site" --port-file "$work/port" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")"
"$build/ze-publish" "$work/source" "$work/site" --packs 8000000 --mirror "$url/" --root "$build/root" --sign "$build/release-dev.key" --timestamp-key "$build/timestamp-dev.key" >/dev/null

# check FOLDER: every file in place has its index digest, every recorded digest is its file's.
# With "final", every file must be there and no ".part" may be left.
check() {
  python3 - "$work/site/content/content-index.txt" "$1" "${2:-}" <<'PY'
import hashlib, os, sys
index, folder, final = sys.argv[1], sys.argv[2], sys.argv[3] == "final"
def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            h.update(piece)
    return h.hexdigest()
wanted = {}
with open(index, encoding="utf-8") as f:
    for line in f.read().split("\n")[1:]:
        if line:
            path, size, sha = line.split("\t")
            wanted[path] = sha
bad = []
for path, sha in wanted.items():
    local = os.path.join(folder, path)
    if os.path.exists(local):
        if digest(local) != sha:
            bad.append("wrong digest in place: " + path)
    elif final:
        bad.append("missing: " + path)
record = os.path.join(folder, ".launcher-index")
if os.path.exists(record):
    with open(record, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if "\t" in line:
                path, sha = line.split("\t", 1)
                local = os.path.join(folder, path)
                if not os.path.exists(local) or digest(local) != sha:
                    bad.append("recorded digest is not the file's: " + path)
parts = [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n.endswith(".part")]
if final and parts:
    bad.append("left behind: " + parts[0])
for line in bad[:5]:
    print(line)
print("parts=%d" % len(parts))
sys.exit(1 if bad else 0)
PY
}

update() {
  "$build/ze-update" --folder "$1" --content-url "$url" --lang en
}

# A whole install, timed, sets the window in which kills fall; each restart has less left to do, so
# the k-th kill of an install falls within a k-th of it.
start=$(date +%s%N)
update "$work/calibration" >/dev/null
window_ms=$(( ($(date +%s%N) - start) / 1000000 ))
check "$work/calibration" final >/dev/null
rm -rf "$work/calibration"
echo "an uninterrupted install takes ${window_ms} ms"

packs=$(($(wc -l <"$work/site/content/packs/packs.txt") - 1))
runs=0 kills=0 mid_file=0 finished_early=0 no_pack_done=0 some_packs_done=0 all_packs_done=0
for round in $(seq 1 "$rounds"); do
  game="$work/game-$round"
  for k in $(seq 1 "$kills_per_round"); do
    # Started directly, so that $! is ze-update itself and the kill reaches it.
    "$build/ze-update" --folder "$game" --content-url "$url" --lang en >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r="$RANDOM" -v w="$window_ms" -v k="$k" 'BEGIN { printf "%.3f", r / 32768 * w / k / 1000 }')"
    runs=$((runs + 1))
    if kill -KILL "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      kills=$((kills + 1))
      if ! out=$(check "$game"); then
        echo "round $round, after kill $kills:"; echo "$out"; exit 1
      fi
      [ "${out##*parts=}" != 0 ] && mid_file=$((mid_file + 1))
      done_count=0
      [ -f "$game/.packs-done" ] && done_count=$(sort -u "$game/.packs-done" | wc -l)
      if [ "$done_count" -eq 0 ]; then no_pack_done=$((no_pack_done + 1))
      elif [ "$done_count" -lt "$packs" ]; then some_packs_done=$((some_packs_done + 1))
      else all_packs_done=$((all_packs_done + 1)); fi
    else
      wait "$pid" || { echo "round $round: an install that was not killed failed"; exit 1; }
      finished_early=$((finished_early + 1))
      break
    fi
  done
  runs=$((runs + 1))
  if ! update "$game" >"$work/last.txt"; then
    echo "round $round: the final run failed:"; cat "$work/last.txt"; exit 1
  fi
  if ! out=$(check "$game" final); then
    echo "round $round, after the final run:"; echo "$out"; exit 1
  fi
  runs=$((runs + 1))
  update "$game" >"$work/again.txt"
  if ! grep -q "The game is up to date" "$work/again.txt"; then
    echo "round $round: a second run did not find the game up to date:"; cat "$work/again.txt"; exit 1
  fi
  rm -rf "$game"
  echo "round $round: converged (${kills} kills so far)"
done
echo "rounds=$rounds runs=$runs kills=$kills kills_leaving_a_part=$mid_file finished_before_the_kill=$finished_early"
echo "of the $packs packs, kills with none finished=$no_pack_done, some=$some_packs_done, all=$all_packs_done"
echo "pack crash test passed"
