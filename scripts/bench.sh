#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table of figures and ratios against a bare Qt
# window, measured under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh xvfb xauth
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCMDLOOKUP_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target cmdlookup_bench >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/cmdlookup_bench --benchmark_min_time=0.2 2>/dev/null

# The serial link against the simulated machine, which keeps the line's time: no display needed.
echo
cmake --build build-bench -j"$(nproc)" --target link_bench >/dev/null
build-bench/bench/link_bench
