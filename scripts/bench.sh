#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table of figures and ratios against a bare Qt
# window, measured under a virtual X display, with instruction counts from callgrind. The build
# folder is build-bench unless BENCH_BUILD names another; arguments go to the benchmark
# (--rounds=N, --no-instructions, Google Benchmark's flags). The watch runs for WATCH_SECONDS
# (600 unless set; shorter runs are marked so in its table).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}

scripts/setup.sh xvfb xauth valgrind wrk mosquitto
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMDLOOKUP_BENCH=ON -DCMDLOOKUP_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target cmdlookup_bench >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/cmdlookup_bench" \
    --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true "$@" 2>/dev/null

# The serial link against the simulated machine, which keeps the line's time: no display needed.
echo
cmake --build "$build" -j"$(nproc)" --target link_bench >/dev/null
"$build/bench/link_bench"

# The scan that learns its line, beside the line time of its frames; no display needed.
echo
cmake --build "$build" -j"$(nproc)" --target scan_bench >/dev/null
"$build/bench/scan_bench"

# A whole site: several simulated lines at once, the report to HTML and PDF; no display needed.
echo
cmake --build "$build" -j"$(nproc)" --target site_bench >/dev/null
"$build/bench/site_bench"

# The site monitor: rounds beside the bare rounds, a change until its event, and a soak of
# 4 lines × 30 (MONITOR_ROUNDS rounds, 10,000 unless set; shorter runs are marked so).
echo
cmake --build "$build" -j"$(nproc)" --target monitor_bench >/dev/null
"$build/bench/monitor_bench" --rounds "${MONITOR_ROUNDS:-10000}"

# The command sheet of 250 machines to XLSX, CSV and PDF; no display needed.
echo
cmake --build "$build" -j"$(nproc)" --target sheet_bench >/dev/null
"$build/bench/sheet_bench"

# The site served: wrk against GET /api/site, a POST's time, the rounds with 100 subscribers.
echo
cmake --build "$build" -j"$(nproc)" --target serve_bench >/dev/null
"$build/bench/serve_bench"

# The site's day: a schedule's first step at its time, memory with 100 entries, the record.
echo
cmake --build "$build" -j"$(nproc)" --target day_bench >/dev/null
"$build/bench/day_bench"

# The site on an MQTT broker (Debian's Mosquitto): a state change until its publication, the
# rounds with the client on beside off, a command beside act(), 1,000 commands in a burst, a
# broker restart.
echo
cmake --build "$build" -j"$(nproc)" --target mqtt_bench >/dev/null
"$build/bench/mqtt_bench" --seconds "${MQTT_ROUND_SECONDS:-20}"

# 监视 through the device window for ten minutes, beside the same window idle.
echo
cmake --build "$build" -j"$(nproc)" --target watch_bench >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/watch_bench" --seconds "${WATCH_SECONDS:-600}" 2>/dev/null
