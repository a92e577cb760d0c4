#!/usr/bin/env bash
# Fails when a library of the window side defines a variable that can change: an object symbol in
# a writable section (.data, .bss, or the thread-local .tdata and .tbss). .data.rel.ro holds
# constants that only the loader writes, so it does not count; nor do the objects the compiler
# makes for the program's machinery (unwinding's personality pointer, the guards of function-local
# statics, type information, virtual tables). A variable that must stay process-wide goes in the
# list below with the reason.
# Usage: tools/check-globals.sh OBJDUMP LIBRARY...
set -euo pipefail
objdump="$1"
shift
# Names (as objdump -C prints them) of the variables allowed to stay process-wide: none.
allowed='^$'
status=0
for library in "$@"; do
  table=$("$objdump" -t -C "$library")
  # An empty table would pass every library unread.
  if ! grep -q ' F \.text' <<<"$table"; then
    echo "no functions read from $library" >&2
    exit 2
  fi
  found=$(awk '$0 ~ / O \.(data|bss|tdata|tbss)/ && $0 !~ /\.data\.rel\.ro/' <<<"$table" |
    grep -v -e 'DW\.ref\.' -e 'guard variable for ' -e 'typeinfo for ' -e 'typeinfo name for ' -e 'vtable for ' |
    awk '{ $1 = $2 = ""; sub(/^ +/, ""); print }' | grep -v -E "$allowed" || true)
  if [ -n "$found" ]; then
    echo "mutable variables in $(basename "$library"):"
    sed 's/^/  /' <<<"$found"
    status=1
  fi
done
exit $status
