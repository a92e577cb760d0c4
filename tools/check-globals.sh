#!/usr/bin/env bash
# Fails when a library of the window side defines a variable that can change: an object symbol in
# a writable section (.data, .bss, or the thread-local .tdata and .tbss). .data.rel.ro holds
# constants that only the loader writes, so it does not count; nor do the objects the compiler
# makes for the program's machinery (unwinding's personality pointer, the guards of function-local
# statics, type information, virtual tables, a sanitizer's own records).
# Usage: tools/check-globals.sh [--named DOC] OBJDUMP LIBRARY...
# Without --named no variable may stay process-wide (the window side). With it, each must be named
# in the first column of DOC's table under "## Process-wide variables", as `Name`, without
# `launcher::` and unnamed namespaces, a function's static as `Function()::name`.
set -euo pipefail
named=""
if [ "${1:-}" = --named ]; then named="$2"; shift 2; fi
objdump="$1"
shift
# The names DOC gives, one per line.
names_in() {
  awk '/^## Process-wide variables/ { inside = 1; next } /^## / { inside = 0 } inside && /^\| `/' "$1" |
    cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`'
}
# A symbol as DOC names it: no namespace of ours, no ABI tag, no parameter list.
normalize() {
  sed -E 's/^launcher:://; s/\(anonymous namespace\):://g; s/\[abi:cxx11\]//g' |
    perl -pe 's/(\((?:[^()]++|(?1))*\))/()/g'
}
allowed_names=""
if [ -n "$named" ]; then
  allowed_names=$(names_in "$named")
  [ -n "$allowed_names" ] || { echo "no names read from $named" >&2; exit 2; }
fi
status=0
for library in "$@"; do
  table=$("$objdump" -t -C "$library")
  # An empty table would pass every library unread.
  if ! grep -q ' F \.text' <<<"$table"; then
    echo "no functions read from $library" >&2
    exit 2
  fi
  found=$(awk '$0 ~ / O \.(data|bss|tdata|tbss)/ && $0 !~ /\.data\.rel\.ro/' <<<"$table" |
    grep -v -e 'DW\.ref\.' -e 'guard variable for ' -e 'typeinfo for ' -e 'typeinfo name for ' -e 'vtable for ' \
      -e ' __odr_asan' -e ' ___asan_gen' -e ' __sancov' |
    awk '{ $1 = $2 = ""; sub(/^ +/, ""); print }' || true)
  if [ -n "$named" ] && [ -n "$found" ]; then
    # What DOC names passes; the size objdump prints before each name is left out.
    found=$(sed -E 's/^.*[0-9a-f]{16}[[:space:]]+//' <<<"$found" | normalize | sort -u |
      grep -v -x -F -f <(printf '%s\n' "$allowed_names") || true)
  fi
  if [ -n "$found" ]; then
    if [ -n "$named" ]; then
      echo "process-wide variables of $(basename "$library") that $named does not name:"
    else
      echo "mutable variables in $(basename "$library"):"
    fi
    sed 's/^/  /' <<<"$found"
    status=1
  fi
done
exit $status
