#!/usr/bin/env bash
# Builds what players install, from a Release build: the Debian packages ze-velor and
# ze-velor-tools (cmake/Package.cmake), and the portable bundle
# ze-velor-launcher-linux-x86_64.tar.gz: the folder ze-velor/ holding the launcher, the libraries
# it needs that tools/bundle-exclude.txt does not take from the system (found through the
# launcher's $ORIGIN/lib), and its faces with their licence.
# Usage: tools/package.sh [BUILD_DIR [cmake args...]]   (build-release unless given; the packages
# and the bundle go to BUILD_DIR/packages). Give -DZE_ROOT=FILE for a launcher players may have.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
shift || true
# Only what the packages hold is built: cpack installs without building everything first.
cmake -S . -B "$build" -G Ninja -DZE_WERROR=ON -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ze-launcher ze-update ze-publish ze-devserver ze-render package-doc launcher-icons
out="$build/packages"
rm -rf "$out"
mkdir -p "$out"

echo "== Debian packages"
cpack --config "$build/CPackConfig.cmake" -B "$out/cpack" >/dev/null
mv "$out"/cpack/*.deb "$out/"
rm -rf "$out/cpack"

echo "== Portable bundle"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
bundle="$stage/ze-velor"
mkdir -p "$bundle/lib" "$bundle/fonts"
cp "$build/ze-launcher" "$bundle/ze-launcher"
strip --strip-unneeded "$bundle/ze-launcher"
cp "$build"/fonts/* "$bundle/fonts/"

# excluded SONAME: whether the system gives the library.
mapfile -t exclude < <(grep -v '^\s*\(#\|$\)' tools/bundle-exclude.txt)
excluded() {
  local pattern
  for pattern in "${exclude[@]}"; do
    # shellcheck disable=SC2053
    [[ "$1" == $pattern ]] && return 0
  done
  return 1
}
# The libraries the launcher needs, and those they need, except the system's: the walk stops at
# an excluded library, whose own needs are the system's too. libcurl is loaded by name when the
# first exchange needs it, so it is named here.
curl=$(ldconfig -p | awk '$1 == "libcurl.so.4" && /x86-64/ { print $NF; exit }')
queue=("$bundle/ze-launcher" "$curl")
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  declare -A found=()
  while read -r name path; do found[$name]="$path"; done < <(ldd "$file" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
  for name in $(objdump -p "$file" | awk '/NEEDED/ { print $2 }'); do
    [ -n "${seen[$name]:-}" ] && continue
    seen[$name]=1
    excluded "$name" && continue
    path="${found[$name]:-}"
    [ -f "$path" ] || { echo "$name, which $(basename "$file") needs, is not found" >&2; exit 1; }
    cp -L "$path" "$bundle/lib/$name"
    queue+=("$path")
  done
  unset found
done
cp -L "$curl" "$bundle/lib/libcurl.so.4"
chmod 0644 "$bundle"/lib/*
strip --strip-unneeded "$bundle"/lib/*
# DT_RPATH, not DT_RUNPATH: the libraries' own needs are searched there too.
patchelf --force-rpath --set-rpath '$ORIGIN/lib' "$bundle/ze-launcher"

tarball="$out/ze-velor-launcher-linux-x86_64.tar.gz"
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name -czf "$tarball" ze-velor
for f in "$out"/*; do
  printf '%-50s %8.1f MiB\n' "$(basename "$f")" "$(awk -v b="$(stat -c %s "$f")" 'BEGIN { print b / 1048576 }')"
done
printf '%-50s %8.1f MiB (%d libraries)\n' "bundle unpacked" \
  "$(du -sk "$bundle" | awk '{ print $1 / 1024 }')" "$(ls "$bundle/lib" | wc -l)"
