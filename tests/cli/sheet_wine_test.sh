#!/usr/bin/env bash
# Windows build only, run by ctest on the Linux host beside wine: cmdlookup.exe writes the command
# sheet of a site as XLSX (through its libxlsxwriter.dll), and the host reads it back with
# openpyxl: the sheets, the frozen header, the filter, every frame a text cell whose check byte
# holds, the names as the site file gives them, and a frame as cmdlookup.exe frame builds it.
# Usage: sheet_wine_test.sh CMDLOOKUP.EXE SHEET_READ.PY   (with WINEPREFIX set)
set -euo pipefail
program=$1 reader=$2
: "${WINEPREFIX:?sheet_wine_test: WINEPREFIX must name the wine prefix the tests run in}"
fail() {
    echo "sheet_wine_test: $*" >&2
    exit 1
}
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || fail "python3 is missing"
"$python" -c 'import openpyxl' 2>/dev/null ||
    fail "openpyxl is missing: scripts/setup.sh installs python3-openpyxl"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/site.json" <<'JSON'
{
  "format": "cmdlookup-site", "version": 1,
  "site": {"name": "2号楼", "project": "", "customer": "", "technician": "王工", "note": ""},
  "lines": [{"name": "1号线", "port": "COM3"}],
  "profiles": {"走廊": {"cascade": "级联", "lock": "未锁定",
    "powerOn": [{"minutes": false, "value": 1}, {"minutes": false, "value": 2}, {"minutes": false, "value": 3},
                {"minutes": false, "value": 4}, {"minutes": false, "value": 5}, {"minutes": false, "value": 6},
                {"minutes": false, "value": 7}, {"minutes": false, "value": 8}, {"minutes": true, "value": 9}],
    "powerOff": [{"minutes": false, "value": 1}, {"minutes": false, "value": 1}, {"minutes": false, "value": 1},
                 {"minutes": false, "value": 1}, {"minutes": false, "value": 1}, {"minutes": false, "value": 1},
                 {"minutes": false, "value": 1}, {"minutes": false, "value": 1}, {"minutes": false, "value": 1}]}},
  "machines": [{"line": "1号线", "address": "01", "name": "3楼配电间", "profile": "走廊",
                "outputs": ["投影机", "", "灯, \"主\"", "", "", "", "", ""]}]
}
JSON

run() {
    local status=0
    wine "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
    tr -d '\r' <"$work/out" >"$work/out.txt"
    return "$status"
}
run sheet "$(winepath -w "$work/site.json")" --output "$(winepath -w "$work/指令表.xlsx")" ||
    fail "sheet failed: $(cat "$work/err")"
[ -s "$work/指令表.xlsx" ] || fail "no XLSX written"
run frame --type 4 --address 01 --data2 03 || fail "frame failed: $(cat "$work/err")"
expected=$(cat "$work/out.txt")

"$python" "$reader" xlsx "$work/指令表.xlsx" >"$work/read.json" || fail "openpyxl could not read it"
"$python" - "$work/read.json" "$expected" <<'PY' || fail "the XLSX read back is not the sheet"
import json, sys
book = json.load(open(sys.argv[1], encoding="utf-8"))
expected = sys.argv[2]
names = [s["name"] for s in book["sheets"]]
assert names == ["说明", "1号线"], names
sheet = book["sheets"][1]
rows = [[c["value"] for c in r] for r in sheet["rows"]]
assert rows[0] == ["代号", "线路", "机器", "地址", "功能", "输出", "指令", "回复"], rows[0]
assert sheet["freeze"] == "A2", sheet["freeze"]
assert sheet["filter"] == "A1:H%d" % len(rows), sheet["filter"]
assert len(rows) == 1 + 27 + 2, len(rows)
for r in sheet["rows"][1:]:
    frame = r[6]
    assert frame["type"] == "s", frame
    data = [int(b, 16) for b in frame["value"].split(" ")]
    check = 0
    for b in data[1:-1]:
        check ^= b
    assert check == data[-1], frame["value"]
found = [r for r in rows if r[4] == "开启某一路" and r[5] == 'CH3 灯, "主"']
assert found and found[0][6] == expected and found[0][2] == "3楼配电间", (found, expected)
assert found[0][0] == "L1_M01_CH3_ON", found[0]
PY
echo "sheet_wine_test: the XLSX written by cmdlookup.exe read back on the host"
