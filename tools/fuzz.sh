#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (ASan and UBSan) and runs each for
# SECONDS seconds: tools/fuzz.sh SECONDS [HARNESS...], every harness when none is named.
# Each starts from its seed corpus in the repository plus what earlier runs found (kept in
# build-fuzz/corpus/, never in the repository). A failing input is saved in build-fuzz/artifacts/
# and makes the script exit 1 after the other harnesses have run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: tools/fuzz.sh SECONDS [HARNESS...]}"
shift
bash tools/build.sh build-fuzz -DZE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in tests/fuzz/*Fuzz.cpp; do harnesses+=("$(basename "$source" .cpp)"); done
fi
mkdir -p build-fuzz/artifacts
# A small quarantine and no filling of new blocks: the harnesses allocate much and briefly, and
# these two more than double their speed while leaving every check in place.
export ASAN_OPTIONS="quarantine_size_mb=16:max_malloc_fill_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
for name in "${harnesses[@]}"; do
  mkdir -p "build-fuzz/corpus/$name"
  log="build-fuzz/$name.log"
  failed=""
  if ! "build-fuzz/$name" -max_total_time="$seconds" -timeout=5 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
      "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    status=1
    failed=" (failed, see above)"
    tail -n 60 "$log"
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-12s %12s executions in %s s%s\n' "$name" "${executions:-?}" "$seconds" "$failed"
done
exit $status
