#!/usr/bin/env bash
# Writes a sample game of a few hundred files of mixed sizes into DIR: a Main.exe (the Windows
# sample client of tools/sample-client where Wine and mingw-w64 are installed, else a shell script
# standing in for it), a Data folder with nested folders, and a config.ini.template.
# The same DIR always gets the same bytes.
# Usage: tools/make-sample-game.sh DIR [FILES]
set -euo pipefail
dir="$1"
files="${2:-300}"
mkdir -p "$dir/Data"
# Deterministic bytes: a keystream of the file's name.
bytes() { (set +o pipefail; openssl enc -aes-128-ctr -nosalt -pass "pass:$1" -in /dev/zero 2>/dev/null | head -c "$2"); }
# The game client notes the three variables the launcher gave it in its own folder.
if command -v wine >/dev/null && command -v x86_64-w64-mingw32-gcc >/dev/null; then
  # Without a time stamp in its header, so that the same source gives the same bytes.
  x86_64-w64-mingw32-gcc -O2 -s -Wl,--no-insert-timestamp -o "$dir/Main.exe" \
    "$(dirname "$0")/sample-client/main.c" -mconsole -lgdi32
else
cat >"$dir/Main.exe" <<'CLIENT'
#!/bin/sh
# ZE Velor sample client: writes what the launcher handed it to launch-environment.txt.
cd "$(dirname "$0")" || exit 1
{
  echo "ZE_LAUNCH_TICKET=${ZE_LAUNCH_TICKET-}"
  echo "ZE_DEVICE_ID=${ZE_DEVICE_ID-}"
  echo "ZE_BUILD_HASH=${ZE_BUILD_HASH-}"
} >launch-environment.new
mv launch-environment.new launch-environment.txt
CLIENT
chmod +x "$dir/Main.exe"
fi
printf '[Client]\nName=ZE Velor Sample\n[CONNECTION SETTINGS]\nServerIP=\nServerPort=44406\n' \
  >"$dir/config.ini.template"
for i in $(seq 1 "$files"); do
  folder="$dir/Data/Pack$((i % 7))/Set$((i % 3))"
  mkdir -p "$folder"
  case $((i % 10)) in
    0) size=$((1048576 + i * 4096)) ;;   # about 1 MiB
    1 | 2) size=$((65536 + i * 97)) ;;   # tens of KiB
    3) size=0 ;;                          # empty files exist too
    *) size=$((i * 53 % 16384 + 1)) ;;    # small files
  esac
  bytes "file$i" "$size" >"$folder/file$i.dat"
done
bytes "world" 3000000 >"$dir/Data/Vùng đất mới.map"
