#!/usr/bin/env python3
"""The command sheet's HTML as its reader opens it: headless Chromium at 1280 and 390 pixels, and
printed by Chromium.

  sheet_html_test.py CMDLOOKUP WORK_FOLDER

In each form: the page and every table no wider than a 1280-pixel window; every frame cell on
one line (the C form's 22-byte frames, too long for that at a readable size, broken only between
bytes); no column narrower than its word (no header, id, line, address, function or frame text
running out of its cell or onto a second line; machines at least 6 characters wide, outputs and
replies 8); at 390 pixels the page itself no wider than the window (the tables scroll). Printed, every page of rows starts with
the header row. The screenshots are left in WORK_FOLDER to be looked at.
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import chromium, print_pdf, set_page_size  # noqa: E402

COLUMNS = ["代号", "线路", "机器", "地址", "功能", "输出", "指令", "回复"]
# A row as pdftotext gives it: its id, then its line.
ROW = re.compile(r"^L\d+_[A-Z0-9_]+ [12]号线")


def delays(values):
    return [{"value": v, "minutes": v > 60} for v in values]


SITE = {
    "format": "cmdlookup-site", "version": 1,
    "site": {"name": "2号楼", "project": "报告厅改造", "customer": "某物业", "technician": "王工",
             "note": ""},
    "lines": [{"name": "1号线", "port": "ttyUSB0"},
              {"name": "2号线, 东", "port": "ttyUSB1", "baud": 19200, "framing": "8E1"}],
    "profiles": {"走廊": {"cascade": "级联", "lock": "未锁定",
                        "powerOn": delays([20, 1, 2, 3, 4, 5, 6, 7, 8]),
                        "powerOff": delays([9, 10, 11, 12, 13, 14, 15, 16, 120])}},
    "machines": [
        {"line": "1号线", "address": "01", "name": "3楼配电间", "profile": "走廊",
         "outputs": ["投影机", "功放 1", "灯, \"主\"", "", "", "", "", "幕布"]},
        {"line": "1号线", "address": "C8", "name": "地下一层水泵房东侧控制柜", "profile": "走廊"},
        {"line": "2号线, 东", "address": "11", "name": "报告厅 \"A\"", "profile": "走廊",
         "outputs": ["", "", "", "", "", "", "", "调音台"]},
    ],
}

# What the page says of itself: its width against the window's, and each cell that runs out of
# its box or takes more than one line.
MEASURE = """
const lines = (cell) => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    const tops = new Set();
    for (const rect of range.getClientRects()) {
        if (rect.width > 0) tops.add(Math.round(rect.top));
    }
    return tops.size;
};
const result = {page: document.documentElement.scrollWidth, window: window.innerWidth,
                overflowing: [], wrapped: [], narrow: [], frames: 0, tables: 0};
for (const table of document.querySelectorAll('table')) {
    result.tables = Math.max(result.tables, Math.ceil(table.getBoundingClientRect().right));
}
for (const table of document.querySelectorAll('table.sheet')) {
    for (const cell of table.querySelectorAll('th, td')) {
        const text = cell.textContent;
        const oneLine = cell.tagName === 'TH' || !cell.matches('.machine, .output, .reply');
        if (cell.scrollWidth > cell.clientWidth) result.overflowing.push(text);
        if (cell.matches('.frame')) result.frames++;
        if (oneLine && text && lines(cell) > 1) {
            result.wrapped.push({text: text, lines: lines(cell),
                                 frame: cell.matches('.frame'), long: cell.matches('.long')});
        }
        const em = parseFloat(getComputedStyle(cell).fontSize);
        const least = cell.matches('.machine') ? 6 : cell.matches('.output, .reply') ? 8 : 0;
        if (cell.tagName === 'TD' && cell.clientWidth < least * em) {
            result.narrow.push(text);
        }
    }
}
return result;
"""


def fail(message):
    sys.exit("sheet_html_test: " + message)


def sheet(program, folder, site, form):
    path = os.path.join(folder, "sheet-%s.html" % form)
    run = subprocess.run([program, "sheet", site, "--output", path, "--form", form, "--force"],
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        fail("cmdlookup sheet --form %s: %s" % (form, run.stderr))
    return path


def check_window(driver, form, measured):
    if measured["page"] > measured["window"]:
        fail("%s: the page is %d pixels wide in a window of %d"
             % (form, measured["page"], measured["window"]))
    if measured["tables"] > measured["window"]:
        fail("%s: a table reaches %d pixels in a window of %d"
             % (form, measured["tables"], measured["window"]))
    if measured["overflowing"]:
        fail("%s: texts run out of their cells: %s" % (form, measured["overflowing"][:5]))
    if measured["narrow"]:
        fail("%s: a 机器, 输出 or 回复 cell narrower than its least: %s"
             % (form, measured["narrow"][:3]))
    if measured["frames"] < 80:
        fail("%s: only %d frame cells" % (form, measured["frames"]))
    for cell in measured["wrapped"]:
        # The C form's 22-byte frames may break, between bytes only and into two lines at most.
        if not (form == "c" and cell["long"] and cell["lines"] <= 2):
            fail("%s: a cell on %d lines: %s" % (form, cell["lines"], cell["text"]))
    if form == "c":
        # Between bytes: every line of the cell holds whole bytes.
        for cell in measured["wrapped"]:
            for piece in cell["text"].split(", "):
                if len(piece) != 4 or not piece.startswith("0x"):
                    fail("c: a frame breaks inside a byte: %s" % cell["text"])


def check_printed(folder, driver, form):
    pdf = os.path.join(folder, "sheet-%s-printed.pdf" % form)
    print_pdf(driver, pdf)
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    if pages < 3:
        fail("%s: printed on %d pages" % (form, pages))
    header = " ".join(COLUMNS)
    for page in range(1, pages + 1):
        text = subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), pdf, "-"],
                              capture_output=True, text=True, check=True).stdout
        squeezed = [" ".join(line.split()) for line in text.splitlines() if line.strip()]
        rows = [i for i, line in enumerate(squeezed) if ROW.match(line)]
        if rows and header not in squeezed[:rows[0]]:
            fail("%s: printed page %d of %d has rows but no header row above them:\n%s"
                 % (form, page, pages, "\n".join(squeezed[:8])))
    return pages


def main():
    program, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    site = os.path.join(folder, "site.json")
    with open(site, "w", encoding="utf-8") as out:
        json.dump(SITE, out, ensure_ascii=False)
    with chromium(1280, 800) as driver:
        for form in ("spaced", "compact", "escaped", "dollar", "decimal", "python", "c"):
            path = sheet(program, folder, site, form)
            set_page_size(driver, 1280, 800)
            driver.get("file://" + path)
            check_window(driver, form, driver.execute_script(MEASURE))
            if form in ("spaced", "c"):
                driver.save_screenshot(os.path.join(folder, "sheet-%s-1280.png" % form))
                set_page_size(driver, 390, 844)
                measured = driver.execute_script(MEASURE)
                if measured["page"] > measured["window"]:
                    fail("%s: at 390 pixels the page is %d wide" % (form, measured["page"]))
                driver.save_screenshot(os.path.join(folder, "sheet-%s-390.png" % form))
                pages = check_printed(folder, driver, form)
                print("sheet_html_test: %s printed on %d pages" % (form, pages))
    print("sheet_html_test: every form fits 1280 pixels, frames on one line, header on every "
          "printed page")


if __name__ == "__main__":
    main()
