#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 120), one a core side by side, starting from the committed corpus. They run under
# AddressSanitizer and UBSan unless FUZZ_SANITIZERS names others: FUZZ_SANITIZERS=undefined runs
# many times faster, for long runs.
# A finding fails the run and leaves the input in the build folder; once it is fixed, keep the
# input in fuzz/corpus/<target>/, where the ordinary tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
sanitizers=${FUZZ_SANITIZERS-address,undefined}
build=build-fuzz-${sanitizers//,/-}

scripts/setup.sh clang libclang-rt-dev
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMDLOOKUP_FUZZ=ON \
    -DCMDLOOKUP_SANITIZERS="$sanitizers" >/dev/null
cmake --build "$build" -j"$(nproc)"

# One target a core: each fuzzes single-threaded for its full time, side by side.
fuzz_target() {
    local target=$1 seconds=${2:-$seconds} log=$build/$1.log max_len=256 result runs
    mkdir -p "$build/corpus/$target"
    # A settings file is about 2.5 kB, a small site file as much: their targets need longer
    # inputs than the others.
    case "$target" in settings_file_fuzz | site_file_fuzz | serve_api_fuzz) max_len=4096 ;; esac
    if (cd "$build" && "fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
            -print_final_stats=1 -artifact_prefix="$target-" \
            "corpus/$target" "../fuzz/corpus/$target") >"$log" 2>&1; then
        result=passed
    else
        result="FAILED, see $log"
    fi
    runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    echo "$target ($sanitizers): ${seconds}s, $runs executions, $result"
    [ "$result" = passed ]
}

# The two file readers share one turn, half the time each, so that the run takes no longer than
# with four targets: the site file's reader runs the settings file's on every profile and machine.
file_readers() {
    local half=$(((seconds + 1) / 2)) result=0
    fuzz_target settings_file_fuzz "$half" || result=1
    fuzz_target site_file_fuzz "$half" || result=1
    return $result
}

# The byte rules (the quickest target by far) share their turn with the site service's request
# handling and the MQTT side's messages the same way, a third each.
byte_rules_and_requests() {
    local third=$(((seconds + 2) / 3)) result=0
    fuzz_target byte_rules_fuzz "$third" || result=1
    fuzz_target serve_api_fuzz "$third" || result=1
    fuzz_target mqtt_bridge_fuzz "$third" || result=1
    return $result
}

status=0
running=0
for target in byte_rules_and_requests session_fuzz device_fuzz file_readers; do
    if [ "$running" -ge "$(nproc)" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
    if [ "$target" = file_readers ] || [ "$target" = byte_rules_and_requests ]; then
        "$target" &
    else
        fuzz_target "$target" &
    fi
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit $status
