#!/usr/bin/env bash
# Windows build only, run by ctest on the Linux host beside wine: the wine prefix maps COM12 to the
# pseudo-terminal of a Linux cmdlookup-sim; cmdlookup.exe opens COM12 by that typed name (it is
# not among the ports Windows lists) and sends a frame, which the simulated machine must receive;
# `cmdlookup ports` lists the ports by their Windows names. Receiving is not tried: under wine,
# Qt Serial Port is never told that bytes came.
# Usage: com_port_test.sh CMDLOOKUP-SIM CMDLOOKUP.EXE   (with WINEPREFIX set)
set -euo pipefail
sim=$1 program=$2
: "${WINEPREFIX:?com_port_test: WINEPREFIX must name the wine prefix the tests run in}"
fail() {
    echo "com_port_test: $*" >&2
    exit 1
}

work=$(mktemp -d)
link=$WINEPREFIX/dosdevices/com12
sim_pid=""
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The simulator prints its pseudo-terminal first, once the link to it is made.
"$sim" --address 17 --no-wire-time --link "$link" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^/dev/' "$work/sim.out" && break
    kill -0 "$sim_pid" 2>/dev/null || fail "cmdlookup-sim ended: $(cat "$work/sim.err")"
    sleep 0.1
done
grep -q '^/dev/' "$work/sim.out" || fail "cmdlookup-sim did not start within 10 s"
[ "$(readlink "$link")" = "$(head -1 "$work/sim.out")" ] || fail "$link does not lead to the simulator"

# Type 8 gets no reply: the exchange ends once the frame is written.
status=0
wine "$program" send --port COM12 --baud 115200 --type 8 --address 11 >"$work/out" 2>"$work/err" ||
    status=$?
[ "$status" -eq 0 ] || fail "cmdlookup.exe send ended with $status: $(cat "$work/err")"
[ "$(tr -d '\r' <"$work/out")" = "> 55 11 A4 00 00 B5" ] || fail "cmdlookup.exe send printed: $(cat "$work/out")"
for _ in $(seq 100); do
    grep -q '^< 55 11 A4 00 00 B5' "$work/sim.out" && break
    sleep 0.1
done
grep -q '^< 55 11 A4 00 00 B5' "$work/sim.out" ||
    fail "the simulator did not receive the frame; it printed: $(cat "$work/sim.out")"
echo "COM12: the simulator received $(grep '^< ' "$work/sim.out")"

# A new wine prefix names COM1 in its registry, which is what Windows programs list.
wine "$program" ports >"$work/ports" 2>"$work/err" || fail "cmdlookup.exe ports failed: $(cat "$work/err")"
tr -d '\r' <"$work/ports" | grep -q '^COM1\b' || fail "cmdlookup.exe ports did not list COM1: $(cat "$work/ports")"
if tr -d '\r' <"$work/ports" | grep -v '^COM[0-9]' | grep -q .; then
    fail "cmdlookup.exe ports listed a name that is no COM port: $(cat "$work/ports")"
fi
echo "cmdlookup.exe ports: $(tr -d '\r' <"$work/ports" | tr '\n' ';')"
