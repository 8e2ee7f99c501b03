#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, the 32-bit layout check and a short run of each fuzz target.
# Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== build (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARO_SANITIZE=ON -DZARO_REQUIRE_M32=ON >/dev/null
cmake --build build/asan -j"$jobs"

echo "== tests"
ctest --test-dir build/asan -j"$jobs" --output-on-failure --timeout 600

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz (short runs)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZARO_SANITIZE=ON -DZARO_FUZZ=ON -DZARO_TESTS=OFF -DZARO_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs"
  # A fixed seed keeps the runs repeatable: what passed here passes in CI.
  secs=${ZARO_FUZZ_SECONDS:-20}
  for f in build/fuzz/fuzz/bin/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f"); name=${name#fuzz_}
    seeds="$root/fuzz/corpus/$name"
    work="build/fuzz/run/$name"
    rm -rf "$work"; mkdir -p "$work"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
    # A target may name further seed folders, one a line, from the project root.
    if [ -f "fuzz/$name/seed_dirs" ]; then
      while read -r extra; do
        [ -n "$extra" ] && [ -d "$root/$extra" ] && cp -r "$root/$extra"/. "$work"/
      done < "fuzz/$name/seed_dirs"
    fi
    # A target may take longer inputs (fuzz/<name>/max_len), so that whole sample drawings fit.
    maxlen=65536
    [ -f "fuzz/$name/max_len" ] && maxlen=$(cat "fuzz/$name/max_len")
    echo "-- fuzz_$name for ${secs}s"
    (cd build/fuzz/run && "$root/$f" -seed=1 -max_total_time="$secs" -max_len="$maxlen" -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=0 "$name" >"$name.log" 2>&1) || {
      tail -n 60 "build/fuzz/run/$name.log"; echo "fuzz_$name found a fault"; exit 1; }
  done
fi
echo "== all checks passed"
