#!/usr/bin/env bash
# Windows build only, run by ctest on the Linux host beside wine: the host starts a Linux
# cmdlookup-sim behind Debian's ser2net (a raw TCP port and an RFC 2217 port on 127.0.0.1), and
# cmdlookup.exe talks to it through the network, which wine carries where its serial ports do not
# tell Qt that bytes came: a status query answered, a scan over RFC 2217 at another baud rate, a
# watch, and settings read, written and read back.
# Usage: network_port_test.sh CMDLOOKUP-SIM CMDLOOKUP.EXE   (with WINEPREFIX set)
set -euo pipefail
sim=$1 program=$2
: "${WINEPREFIX:?network_port_test: WINEPREFIX must name the wine prefix the tests run in}"
fail() {
    echo "network_port_test: $*" >&2
    exit 1
}
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
[ -x "$ser2net" ] || fail "ser2net is not installed (scripts/setup.sh installs it)"

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A port nothing listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

"$sim" --address 17 --no-wire-time --link "$work/line" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do
    [ -e "$work/line" ] && break
    sleep 0.1
done
[ -e "$work/line" ] || fail "cmdlookup-sim did not start: $(cat "$work/sim.err")"

raw=$(free_port)
telnet=$(free_port)
[ "$raw" != "$telnet" ] || telnet=$((raw + 1))
cat >"$work/ser2net.yaml" <<YAML
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$work/line,9600n81,local
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet
  connector: serialdev,$work/line,9600n81,local
YAML
"$ser2net" -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
pids+=($!)
# /proc/net/tcp, not a probing connection: ser2net would open the line for it.
hexport() { printf '%04X' "$1"; }
for _ in $(seq 100); do
    grep -q ":$(hexport "$raw") 00000000:0000 0A" /proc/net/tcp &&
        grep -q ":$(hexport "$telnet") 00000000:0000 0A" /proc/net/tcp && break
    sleep 0.1
done
grep -q ":$(hexport "$telnet") 00000000:0000 0A" /proc/net/tcp || fail "ser2net did not start: $(cat "$work/ser2net.out")"

run() {
    local status=0
    wine "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
    tr -d '\r' <"$work/out" >"$work/out.txt"
    return $status
}

run send --port "socket://127.0.0.1:$raw" --type 13 --address 11 ||
    fail "send ended with $?: $(cat "$work/err")"
grep -q '^< 57 11 B0 ' "$work/out.txt" || fail "send printed no reply: $(cat "$work/out.txt")"
echo "socket://: $(head -2 "$work/out.txt" | tr '\n' ' ')"

run scan --port "rfc2217://127.0.0.1:$telnet" --baud 19200 --from 10 --to 12 --timeout 100 ||
    fail "scan ended with $?: $(cat "$work/err")"
[ "$(grep -c '^机器回复，地址 11：' "$work/out.txt")" = 1 ] || fail "scan printed: $(cat "$work/out.txt")"
echo "rfc2217:// scan: $(cat "$work/out.txt")"

run watch --port "socket://127.0.0.1:$raw" --address 11 --every 100 --count 3 ||
    fail "watch ended with $?: $(cat "$work/err")"
grep -q '状态回复，地址 11：' "$work/out.txt" || fail "watch printed: $(cat "$work/out.txt")"

run read --port "socket://127.0.0.1:$raw" --address 11 --output "$(winepath -w "$work/settings.json")" ||
    fail "read ended with $?: $(cat "$work/err")"
run write "$(winepath -w "$work/settings.json")" --port "rfc2217://127.0.0.1:$telnet" --address 11 ||
    fail "write ended with $?: $(cat "$work/err") $(cat "$work/out.txt")"
[ "$(cat "$work/out.txt")" = "地址 11：已写入，读回一致" ] || fail "write printed: $(cat "$work/out.txt")"
echo "read and write with read-back: $(cat "$work/out.txt")"

# A whole site through the server, and its report as a PDF, read back on this side: the Windows
# build's PDF carries its Chinese text with it.
pdftotext=$(command -v pdftotext) || fail "pdftotext is missing: scripts/setup.sh installs poppler-utils"
run site scan --port "socket://127.0.0.1:$raw" --from 10 --to 12 --timeout 100 \
    --output "$(winepath -w "$work/site.json")" ||
    fail "site scan ended with $?: $(cat "$work/err") $(cat "$work/out.txt")"
run site check "$(winepath -w "$work/site.json")" --report "$(winepath -w "$work/report.pdf")" ||
    fail "site check ended with $?: $(cat "$work/err") $(cat "$work/out.txt")"
"$pdftotext" -layout "$work/report.pdf" "$work/report.txt" || fail "pdftotext could not read the report"
tr -s ' ' <"$work/report.txt" | grep -q '一致 1 台 · 不一致 0 · 没有回复 0 · 未完成 0' ||
    fail "the report reads: $(cat "$work/report.txt")"
echo "site scan, check and its PDF report: $(grep -m1 '一致 1 台' "$work/report.txt" | tr -s ' ')"
