"""The served page for a large site in headless Chromium: 45 machines on 3 lines and 150 on 5
(cmdlookup-sim behind each), one machine taken off its line. At a phone's 390 px the page opens on
an overview of the lines (machines, silent, outputs on), a line is a tap away, what is wrong comes
first when asked, every card names its line, and the page is far shorter than a screen per card;
at a desktop's 1280 px more cards show at once. Every action that switches a whole machine or
line asks first, and nothing is sent when the question is declined; an address that is not there
is a page a person can read. The heights are printed (a
figure, not a timing) and a screenshot of each width is left in SCREENSHOT_DIR.

usage: page_site_test.py CMDLOOKUP CMDLOOKUP_SIM SCREENSHOT_DIR"""
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time

from selenium.common.exceptions import NoAlertPresentException, WebDriverException
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import chromium  # noqa: E402
from served_site import Checks, Sim, wait_for  # noqa: E402

program, sim_program, shots = sys.argv[1], sys.argv[2], sys.argv[3]
checks = Checks()
check = checks.check

# The longest the page may be at 390 px: about a fifth of a screen (844 px) per machine or less.
HEIGHT_AT_390 = {45: 7000, 150: 22000}
# The cards seen whole on a desktop's first screen (1280 × 800).
CARDS_AT_1280 = 15


def run(args):
    return subprocess.run([program] + args, capture_output=True, text=True, timeout=120)


class Served:
    """`cmdlookup serve` of a site file on a free loopback port."""

    def __init__(self, site_file):
        self.process = subprocess.Popen([program, "serve", site_file, "--listen", "127.0.0.1:0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        self.url = first.split("：", 1)[1].split("（")[0]
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))

    def post(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        connection.request("POST", path, body="{}")
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read() or b"{}")

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def line_path(name):
    return "/api/lines/" + "".join("%%%02X" % b for b in name.encode())


def cards(driver):
    return driver.find_elements(By.CSS_SELECTOR, ".machine")


def all_read(driver, count):
    lamps = driver.execute_script(
        "return [...document.querySelectorAll('.machine:not(.silent) .lamp')]"
        ".map((l) => l.dataset.on)")
    return len(cards(driver)) == count and all(on in ("true", "false") for on in lamps)


def look_at_phone(driver, served, count, lines, silent_line):
    driver.get(served.url)
    check(wait_for(lambda: all_read(driver, count), 20), f"{count}: every card read")
    check(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".machine.silent")),
          f"{count}: the unplugged machine shown silent")
    height = driver.execute_script("return document.documentElement.scrollHeight")
    print(f"page height at 390 px, {count} machines: {height} px", flush=True)
    check(height <= HEIGHT_AT_390[count], f"{count}: {height} px tall at 390 px")

    # The page opens on the overview: each line with its machines, silent ones and outputs on,
    # on the first screen.
    overview = driver.find_elements(By.CSS_SELECTOR, "#overview [data-overview-line]")
    check([row.get_attribute("data-overview-line") for row in overview] == lines,
          f"{count}: the overview lists the lines in order")
    if overview:
        last = overview[-1].rect
        check(last["y"] + last["height"] <= 844, f"{count}: the overview on the first screen")
    per_line = count // len(lines)
    for row in overview:
        name = row.get_attribute("data-overview-line")
        text = row.text
        check(f"{per_line} 台" in text, f"{count}: {name}: its machines in the overview: {text}")
        silent = 1 if name == silent_line else 0
        check(f"没有回复 {silent}" in text, f"{count}: {name}: its silent ones: {text}")
        on = 8 if name == lines[0] else 0
        check(f"开 {on} 路" in text, f"{count}: {name}: its outputs on: {text}")
    summary = " ".join(e.text for e in driver.find_elements(By.ID, "overview"))
    check(f"{count} 台机器" in summary and "没有回复 1" in summary,
          f"{count}: the site's counts: {summary}")

    # Every card names its line, where its line's header has scrolled away.
    unnamed = driver.execute_script(
        "return [...document.querySelectorAll('.machine')]"
        ".filter((c) => !c.querySelector('.machine-head').textContent.includes(c.dataset.line))"
        ".length")
    check(unnamed == 0, f"{count}: {unnamed} cards do not name their line")

    # A tap on a line in the overview brings its header just under the page's own.
    target = lines[-1]
    for row in overview:
        if row.get_attribute("data-overview-line") == target:
            row.find_element(By.CSS_SELECTOR, "a").click()

    def header_in_view():
        return driver.execute_script(
            "const head = document.querySelector('header').getBoundingClientRect().bottom;"
            "const line = [...document.querySelectorAll('.line')]"
            "  .find((l) => l.dataset.line === arguments[0]).getBoundingClientRect().top;"
            "return line >= head - 1 && line <= head + 40", target)
    check(wait_for(header_in_view, 5), f"{count}: the overview jumps to {target}")

    # What is wrong first: the silent machine's line leads, and the silent card is the first.
    driver.execute_script("window.scrollTo(0, 0)")
    toggle = driver.find_elements(By.ID, "trouble-first")
    check(toggle, f"{count}: a way to show what is wrong first")
    if not toggle:
        return
    toggle[0].click()
    first = driver.execute_script(
        "const all = [...document.querySelectorAll('.machine')];"
        "all.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top ||"
        "  a.getBoundingClientRect().left - b.getBoundingClientRect().left);"
        "return all[0].className + ' ' + all[0].dataset.line")
    check("silent" in first and silent_line in first, f"{count}: the first card: {first}")
    driver.find_element(By.ID, "trouble-first").click()
    driver.save_screenshot(os.path.join(shots, f"serve-site-{count}-390.png"))


def questions(driver, served, sims, lines):
    """Each whole-machine and whole-line action asks, naming what it switches; declined, nothing
    reaches the line; accepted, it is sent once."""
    machine_actions = [("all-on", "打开"), ("all-off", "关闭"), ("sequence-on", "顺序开启"),
                       ("sequence-off", "逆序关闭"), ("lock", "锁定"), ("unlock", "非锁定")]
    card = '.machine[data-line="%s"][data-address="02"]' % lines[1]

    def press(selector):
        button = driver.find_element(By.CSS_SELECTOR, selector)
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()

    def open_actions():
        # A card's machine actions are behind its 操作 button, where it has one.
        if not driver.find_element(By.CSS_SELECTOR, card + " .actions").is_displayed():
            press(card + " .more")

    for action, verb in machine_actions:
        open_actions()
        before = sims[1].switched("02")
        press(card + f' button[data-action="{action}"]')
        try:
            alert = driver.switch_to.alert
            text = alert.text
            alert.dismiss()
        except NoAlertPresentException:
            text = None
        check(text is not None and verb in text and f"{lines[1]} 地址 02" in text,
              f"{action}: asks first, naming the machine: {text}")
        time.sleep(0.3)
        check(sims[1].switched("02") == before, f"{action}: declined, nothing sent")
    for action, verb in (("all-on", "开启"), ("all-off", "关闭")):
        head = f'.line[data-line="{lines[2]}"] button[data-line-action="{action}"]'
        before = sims[2].switched("00")
        press(head)
        try:
            alert = driver.switch_to.alert
            text = alert.text
            alert.dismiss()
        except NoAlertPresentException:
            text = None
        check(text is not None and verb in text and lines[2] in text,
              f"line {action}: asks first, naming the line: {text}")
        time.sleep(0.3)
        check(sims[2].switched("00") == before, f"line {action}: declined, nothing sent")
    # Accepted: sent, once.
    open_actions()
    before = sims[1].switched("02")
    press(card + ' button[data-action="all-on"]')
    try:
        driver.switch_to.alert.accept()
    except NoAlertPresentException:
        pass
    check(wait_for(lambda: sims[1].switched("02") == before + 1), "all-on accepted: sent once")


work = tempfile.mkdtemp(prefix="cmdlookup-page-site-")
lines = [f"{n}号线" for n in range(1, 6)]
sims = [Sim(sim_program, *range(1, 31)) for _ in lines]
served = None
try:
    scanned = os.path.join(work, "scanned.json")
    args = ["site", "scan", "--baud", "115200", "--timeout", "100", "--from", "01", "--to", "1E",
            "--output", scanned]
    for sim in sims:
        args += ["--port", sim.path]
    scan = run(args)
    check(scan.returncode == 0, "site scan: " + scan.stderr)
    site = json.load(open(scanned, encoding="utf-8"))
    site["site"]["name"] = "会展中心"
    check([line["name"] for line in site["lines"]] == lines, "scanned lines")
    for machine in site["machines"]:
        machine["name"] = "配电柜 " + machine["address"]

    def site_of(count, line_count):
        per_line = count // line_count
        kept = dict(site)
        kept["lines"] = site["lines"][:line_count]
        kept["machines"] = [m for m in site["machines"]
                            if m["line"] in lines[:line_count] and int(m["address"], 16) <= per_line]
        path = os.path.join(work, f"site-{count}.json")
        json.dump(kept, open(path, "w", encoding="utf-8"), ensure_ascii=False)
        return path

    for count, line_count, silent_line in ((45, 3, "2号线"), (150, 5, "4号线")):
        sim = sims[lines.index(silent_line)]
        sim.command("unplug 9")
        served = Served(site_of(count, line_count))
        status, _ = served.post(line_path(lines[0]) + "/machines/01/actions/all-on")
        check(status == 200, f"{count}: 01 of {lines[0]} all on: {status}")
        with chromium(390, 844) as driver:
            look_at_phone(driver, served, count, lines[:line_count], silent_line)
            if count == 45:
                # A page the browser asks for that is not there: a page saying so, not JSON.
                driver.get(served.url + "nothing-here")
                check(driver.execute_script("return document.contentType") == "text/html" and
                      "没有这个地址：/nothing-here" in driver.find_element(By.TAG_NAME, "body").text,
                      "an error a browser can read: " + driver.find_element(By.TAG_NAME, "body").text)
                driver.get(served.url)
                check(wait_for(lambda: all_read(driver, count), 20), f"{count}: read again")
                try:
                    questions(driver, served, sims, lines)
                except WebDriverException as e:
                    check(False, "the questions: " + e.msg)
                served.post(line_path(lines[1]) + "/machines/02/actions/all-off")
        if count == 150:
            with chromium(1280, 800) as driver:
                driver.get(served.url)
                check(wait_for(lambda: all_read(driver, count), 20), "1280: every card read")
                whole = driver.execute_script(
                    "return [...document.querySelectorAll('.machine')].filter((c) => {"
                    "  const r = c.getBoundingClientRect();"
                    "  return r.top >= 0 && r.bottom <= window.innerHeight; }).length")
                print(f"cards seen whole at 1280 × 800, {count} machines: {whole}", flush=True)
                check(whole >= CARDS_AT_1280, f"1280: {whole} cards on the first screen")
                driver.save_screenshot(os.path.join(shots, f"serve-site-{count}-1280.png"))
        served.post(line_path(lines[0]) + "/machines/01/actions/all-off")
        served.stop()
        served = None
        sim.command("replug 9")
finally:
    if served:
        served.stop()
    for sim in sims:
        sim.stop()

sys.exit(checks.finish("page_site_test"))
