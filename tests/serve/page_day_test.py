"""The page's 日程 and 记录 views and a viewer's read-only page, in headless Chromium against
`cmdlookup serve` with a token file of two people in front of a simulated line: an admin adds,
changes, disables and deletes a schedule (the service's own message shown for one it refuses), a
lamp switched from the page is in the record with who did it; a viewer sees the site and the
schedules but no switch, and a tap sends nothing. At a phone's 390 px and a desktop's 1280 px,
with screenshots of each view.

usage: page_day_test.py CMDLOOKUP CMDLOOKUP_SIM SCREENSHOT_DIR"""
import json
import os
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import chromium  # noqa: E402
from served_site import Checks, Sim, wait_for  # noqa: E402

program, sim_program, shots = sys.argv[1], sys.argv[2], sys.argv[3]
checks = Checks()
check = checks.check


def run(args):
    return subprocess.run([program] + args, capture_output=True, text=True, timeout=60)


work = tempfile.mkdtemp(prefix="cmdlookup-page-day-")
line = Sim(sim_program, 3, 5)
serve = None
try:
    site_file = os.path.join(work, "楼.json")
    scan = run(["site", "scan", "--port", line.path, "--baud", "115200", "--timeout", "100",
                "--from", "01", "--to", "06", "--output", site_file])
    check(scan.returncode == 0, "site scan: " + scan.stderr)
    site = json.load(open(site_file, encoding="utf-8"))
    site["site"]["name"] = "2号楼"
    site["site"]["timeZone"] = "Asia/Shanghai"
    site["lines"][0]["name"] = "1号线"
    for machine in site["machines"]:
        machine["line"] = "1号线"
    json.dump(site, open(site_file, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
    tokens = os.path.join(work, "令牌")
    admin = run(["token", "add", tokens, "张经理", "admin"]).stdout.split("\n")[1].strip()
    viewer = run(["token", "add", tokens, "王工", "view"]).stdout.split("\n")[1].strip()
    check(len(admin) == 64 and len(viewer) == 64, "token add printed both tokens")
    state = os.path.join(work, "状态")
    os.mkdir(state)
    serve = subprocess.Popen([program, "serve", site_file, "--listen", "127.0.0.1:0",
                              "--token-file", tokens, "--state-dir", state],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    serve.stdout.readline()  # the token file
    first = serve.stdout.readline()
    url = first.split("：", 1)[1].split("（")[0]
    check(url.startswith("http://127.0.0.1:"), "serving: " + first)

    def login(driver, token):
        driver.get(url)
        wait_for(lambda: any(t.is_displayed() for t in driver.find_elements(By.ID, "token")))
        driver.find_element(By.ID, "token").send_keys(token)
        driver.find_element(By.CSS_SELECTOR, "#login button").click()
        return wait_for(lambda: any(v.is_displayed()
                                    for v in driver.find_elements(By.ID, "day-views")))

    def view(driver, name):
        driver.find_element(By.CSS_SELECTOR, f'#day-views button[data-view="{name}"]').click()

    def entries(driver):
        return driver.execute_script("return [...document.querySelectorAll("
                                     "'#day-schedules .day-entry')].map((e) => e.dataset.entry)")

    def shoot(driver, name, width):
        driver.save_screenshot(os.path.join(shots, f"serve-{name}-{width}.png"))

    for width, height in ((1280, 800), (390, 844)):
        with chromium(width, height) as driver:
            check(login(driver, admin), f"{width}: admin: logged in, the views shown")
            lamp = '.lamp[data-address="03"][data-channel="{}"]'
            check(wait_for(lambda: driver.find_element(By.CSS_SELECTOR, lamp.format(2))
                           .get_attribute("data-on") in ("true", "false")), f"{width}: lamps read")
            driver.find_element(By.CSS_SELECTOR, lamp.format(2)).click()
            check(wait_for(lambda: line.received("55 03 A")), f"{width}: admin: a tap switches")
            view(driver, "schedules")
            name = f"会议厅早上{width}"
            check(wait_for(lambda: any(b.is_displayed()
                                       for b in driver.find_elements(By.ID, "day-add"))),
                  f"{width}: admin: a new schedule can be made")
            driver.find_element(By.ID, "day-add").click()
            driver.find_element(By.ID, "day-name").send_keys(name)
            driver.execute_script("document.getElementById('day-at').value = '07:30'")
            for day in ("sat", "sun"):
                driver.find_element(By.CSS_SELECTOR, f'#day-editor input[value="{day}"]').click()
            step = driver.find_element(By.CSS_SELECTOR, "#day-editor .step")
            Select(step.find_element(By.CSS_SELECTOR, ".step-action")).select_by_value("sequence-on")
            Select(step.find_element(By.CSS_SELECTOR, ".step-address")).select_by_value("03")
            driver.find_element(By.ID, "day-save").click()
            check(wait_for(lambda: name in entries(driver)), f"{width}: admin: the schedule added")
            # Read afresh each time: the list is drawn again after every change.
            card_js = f'return document.querySelector(\'.day-entry[data-entry="{name}"]\')'
            card_text = lambda: driver.execute_script(card_js + "?.innerText || ''")
            card_class = lambda: driver.execute_script(card_js + "?.className || ''")
            check("07:30" in card_text() and "下次：" in card_text() and "周一、周二" in card_text(),
                  f"{width}: the entry shows its time, days and next run: " + card_text())
            check("顺序开启" in card_text(), f"{width}: the entry's step shown: " + card_text())
            shoot(driver, "schedules", width)
            # A second entry of the same name: the service's message, nothing saved.
            driver.find_element(By.ID, "day-add").click()
            driver.find_element(By.ID, "day-name").send_keys(name)
            driver.find_element(By.ID, "day-save").click()
            said = lambda: driver.execute_script(
                "return document.getElementById('day-editor-note')?.innerText || ''")
            check(wait_for(lambda: "已在第" in said()), f"{width}: refused with its reason: " + said())
            check(entries(driver).count(name) == 1, f"{width}: nothing saved when refused")
            driver.find_element(By.CSS_SELECTOR, "#day-editor button:not([type=submit])").click()
            # Changed: its time; disabled; deleted.
            driver.find_element(By.CSS_SELECTOR, f'button[data-edit="{name}"]').click()
            driver.execute_script("document.getElementById('day-at').value = '08:15'")
            driver.find_element(By.ID, "day-save").click()
            check(wait_for(lambda: "08:15" in card_text()), f"{width}: admin: the time changed")
            driver.find_element(By.CSS_SELECTOR, f'button[data-toggle="{name}"]').click()
            check(wait_for(lambda: "停用" in card_text() and "disabled" in card_class()),
                  f"{width}: admin: the entry disabled")
            saved = json.load(open(os.path.join(state, "楼-日程.json"), encoding="utf-8"))
            check([e["name"] for e in saved["schedules"]] == [name] and
                  saved["schedules"][0]["at"] == "08:15" and not saved["schedules"][0]["enabled"],
                  f"{width}: the file holds what the page shows: {saved}")
            driver.find_element(By.CSS_SELECTOR, f'button[data-delete="{name}"]').click()
            driver.switch_to.alert.accept()
            check(wait_for(lambda: name not in entries(driver)), f"{width}: admin: deleted")
            # The record: the tap, who made it, from the page; the schedule changes.
            view(driver, "log")
            rows = lambda: driver.execute_script(
                "return [...document.querySelectorAll('#day-log tbody tr')].map((r) => r.innerText)")
            check(wait_for(lambda: any("张经理" in r and "页面" in r and "某一路" in r for r in rows())),
                  f"{width}: the record shows the tap: {rows()}")
            check(any("修改日程" in r for r in rows()), f"{width}: the record shows the schedule changed")
            shoot(driver, "log", width)

        with chromium(width, height) as driver:
            check(login(driver, viewer), f"{width}: viewer: logged in")
            check(wait_for(lambda: any(r.is_displayed()
                                       for r in driver.find_elements(By.ID, "day-readonly"))),
                  f"{width}: viewer: the page says it is read-only")
            check("只读" in driver.find_element(By.ID, "day-readonly").text, f"{width}: viewer: 只读")
            visible = [b for b in driver.find_elements(By.CSS_SELECTOR, ".actions button, .more")
                       if b.is_displayed()]
            check(not visible, f"{width}: viewer: no switch shown")
            before = line.switched("05")
            lamp5 = driver.find_element(By.CSS_SELECTOR, '.lamp[data-address="05"][data-channel="1"]')
            check(not lamp5.is_enabled(), f"{width}: viewer: the lamps cannot be pressed")
            driver.execute_script("arguments[0].click()", lamp5)
            check(not wait_for(lambda: line.switched("05") > before, 1.0), f"{width}: viewer: nothing sent")
            shoot(driver, "viewer", width)
            view(driver, "schedules")
            check(wait_for(lambda: any(b.is_displayed()
                                       for b in driver.find_elements(By.ID, "day-hold"))),
                  f"{width}: viewer: the schedules shown")
            check(not driver.find_elements(By.ID, "day-add"), f"{width}: viewer: no editing")
finally:
    if serve:
        serve.terminate()
        serve.wait(5)
    line.stop()
sys.exit(checks.finish("page_day_test"))
