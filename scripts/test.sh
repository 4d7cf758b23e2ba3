#!/usr/bin/env bash
# Sets up the machine, builds everything with warnings as errors and runs every test, as many side
# by side as the machine has cores: once in the
# normal build, once more with AddressSanitizer and UndefinedBehaviorSanitizer, where any report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

# The benchmarks are built too, so that they keep compiling; scripts/bench.sh runs them. The
# Debian package is made from this build (scripts/build-options.sh).
source scripts/build-options.sh
cmake -S . -B build "${main_build_options[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMDLOOKUP_SANITIZERS=address,undefined -DCMDLOOKUP_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
