"""The served page in headless Chromium, against `cmdlookup serve` in front of two simulated
lines: the lamps with their data attributes and names, a tap reaching the simulator and the lamp
following, a change made through the API shown without a reload, the question before a machine
is switched off, the layout at a phone's 390 px and a desktop's 1280 px, with a screenshot of
each (scripts/screenshots.sh puts them in the guide), and with a token the page asking for it
once and keeping it in a cookie its script cannot read.

usage: page_test.py CMDLOOKUP CMDLOOKUP_SIM SCREENSHOT_DIR"""
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import chromium  # noqa: E402
from served_site import Checks, Sim as SimOn, wait_for  # noqa: E402

program, sim_program, shots = sys.argv[1], sys.argv[2], sys.argv[3]
checks = Checks()
check = checks.check


def Sim(*addresses, extra=()):
    return SimOn(sim_program, *addresses, extra=extra)


def run(args, **kw):
    return subprocess.run([program] + args, capture_output=True, text=True, timeout=60, **kw)


work = tempfile.mkdtemp(prefix="cmdlookup-page-")
one, two = Sim(3, 5), Sim(7)
serve = None
lost_lines = []
try:
    site_file = os.path.join(work, "site.json")
    scan = run(["site", "scan", "--port", one.path, "--port", two.path, "--baud", "115200",
                "--timeout", "100", "--from", "01", "--to", "08", "--output", site_file])
    check(scan.returncode == 0, "site scan: " + scan.stderr)
    site = json.load(open(site_file, encoding="utf-8"))
    site["site"]["name"] = "2号楼 演示现场"
    names = {site["lines"][0]["name"]: "1号线", site["lines"][1]["name"]: "2号线"}
    for line in site["lines"]:
        line["name"] = names[line["name"]]
    for machine in site["machines"]:
        machine["line"] = names[machine["line"]]
    by_address = {m["address"]: m for m in site["machines"]}
    by_address["03"]["name"] = "3楼配电间"
    by_address["03"]["outputs"] = ["投影机", "功放 1", "功放 2", "调音台", "", "", "", "灯光"]
    by_address["07"]["name"] = "地下室"
    json.dump(site, open(site_file, "w", encoding="utf-8"), ensure_ascii=False, indent=1)

    serve = subprocess.Popen([program, "serve", site_file, "--listen", "127.0.0.1:0"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = serve.stdout.readline()
    check(first.startswith("正在服务现场 2号楼 演示现场：http://127.0.0.1:"), "serving: " + first)
    url = first.split("：", 1)[1].split("（")[0]
    port = int(url.rsplit(":", 1)[1].strip("/"))

    def api(method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request(method, path, body=body)
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read() or b"{}")

    def lamp(line, address, channel):
        return driver.find_element(
            By.CSS_SELECTOR,
            f'.lamp[data-line="{line}"][data-address="{address}"][data-channel="{channel}"]')

    def lamps_read():
        states = [l.get_attribute("data-on") for l in driver.find_elements(By.CSS_SELECTOR, ".lamp")]
        return len(states) == 24 and all(s in ("true", "false") for s in states)

    for width, height in ((1280, 800), (390, 844)):
        with chromium(width, height) as driver:
            driver.get(url)
            check(wait_for(lamps_read), f"{width}: 24 lamps, each on or off")
            check(driver.execute_script("return window.innerWidth") == width, f"{width}: viewport")
            # Nothing wider than the screen: no sideways scrolling on a phone.
            overflow = driver.execute_script(
                "return document.documentElement.scrollWidth - window.innerWidth")
            check(overflow <= 0, f"{width}: the page is {overflow} px wider than the screen")
            tile = driver.find_element(By.CSS_SELECTOR, '.machine[data-line="1号线"][data-address="03"]')
            check("3楼配电间" in tile.text and "功放 1" in tile.text, f"{width}: names on the tile")
            size = lamp("1号线", "03", 2).size
            check(size["height"] >= 44 and size["width"] >= 44, f"{width}: a lamp is a tap target: {size}")
            if width == 1280:
                columns = driver.execute_script(
                    "return getComputedStyle(document.querySelector('.machines'))"
                    ".gridTemplateColumns.split(' ').length")
                check(columns >= 3, f"1280: machines side by side ({columns} columns)")

                # A tap switches the output: the frame reaches the simulator, the lamp follows.
                driver.execute_script("window.notReloaded = true")
                lamp("1号线", "03", 2).click()
                check(wait_for(lambda: lamp("1号线", "03", 2).get_attribute("data-on") == "true"),
                      "tap: CH2 of 03 shown on")
                check(wait_for(lambda: one.received("55 03 A0 00 02 A1")), "tap: 开启某一路 reached 03")
                check("已开启，机器确认" in tile.text, "tap: the result shown on the tile")

                # A change made through the API, shown live through the events.
                status, body = api("POST", "/api/lines/2%E5%8F%B7%E7%BA%BF/machines/07/outputs/4",
                                   json.dumps({"on": True}))
                check(status == 200 and body.get("confirmed"), f"API switch: {status} {body}")
                check(wait_for(lambda: lamp("2号线", "07", 4).get_attribute("data-on") == "true"),
                      "API change: the lamp followed")
                check(driver.execute_script("return window.notReloaded === true"), "no reload")

                # Switching a whole machine off asks first; declined, nothing is sent.
                api("POST", "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/05/actions/all-on")
                check(wait_for(lambda: lamp("1号线", "05", 8).get_attribute("data-on") == "true"),
                      "05 all on")
                driver.find_element(By.CSS_SELECTOR, '.machine[data-address="05"] .more').click()
                off = driver.find_element(
                    By.CSS_SELECTOR, '.machine[data-address="05"] button[data-action="all-off"]')
                before = one.switched("05")
                off.click()
                alert = driver.switch_to.alert
                check("关闭 1号线 地址 05" in alert.text, "the question names the machine: " + alert.text)
                alert.dismiss()
                time.sleep(0.5)
                check(one.switched("05") == before, "declined: 关闭8路 not sent")
                check(lamp("1号线", "05", 8).get_attribute("data-on") == "true", "declined: still on")
                off.click()
                driver.switch_to.alert.accept()
                check(wait_for(lambda: lamp("1号线", "05", 8).get_attribute("data-on") == "false"),
                      "accepted: 05 shown off")
                try:
                    driver.switch_to.alert
                    check(False, "no second question")
                except NoAlertPresentException:
                    pass

                # A machine taken off the line is greyed and says since when (and stays so for
                # the pictures, the phone's too).
                one.command("unplug 5")
                silent = '.machine.silent[data-line="1号线"][data-address="05"]'
                check(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, silent)),
                      "unplugged: 05 shown silent")
                check("没有回复（" in driver.find_element(By.CSS_SELECTOR, silent).text,
                      "unplugged: since when")
                # A switch the machine never confirmed (504) says so on its card in red.
                lamp("1号线", "05", 1).click()
                answer = '.machine[data-address="05"] > .note[role="status"]'
                check(wait_for(lambda: driver.find_element(By.CSS_SELECTOR, answer).text ==
                               "已发送，机器没有回复"),
                      "no reply: " + driver.find_element(By.CSS_SELECTOR, answer).text)
                check("bad" in driver.find_element(By.CSS_SELECTOR, answer).get_attribute("class"),
                      "no reply: shown as a fault")
            driver.save_screenshot(os.path.join(shots, f"serve-page-{width}.png"))

    # With a token the page asks for it once: a wrong one is refused in words, the right one kept
    # in the cookie, and the site shows.
    serve.terminate()
    serve.wait(5)
    token_file = os.path.join(work, "令牌")
    serve = subprocess.Popen([program, "serve", site_file, "--listen", "127.0.0.1:0",
                              "--token-file", token_file],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(serve.stdout.readline().startswith("令牌文件："), "token file said")
    url = serve.stdout.readline().split("：", 1)[1].split("（")[0]
    token = open(token_file).read().strip()
    with chromium(1280, 800) as driver:
        driver.get(url)
        field = wait_for(lambda: driver.find_element(By.ID, "token").is_displayed() and
                         driver.find_element(By.ID, "token"))
        check(bool(field), "token: the page asks for it")
        check(not driver.find_elements(By.CSS_SELECTOR, ".lamp"), "token: no lamps before it")
        field.send_keys("not-the-token")
        driver.find_element(By.CSS_SELECTOR, "#login button").click()
        check(wait_for(lambda: driver.find_element(By.ID, "login-error").text == "令牌不对"),
              "token: a wrong one refused in words")
        field.clear()
        field.send_keys(token)
        driver.find_element(By.CSS_SELECTOR, "#login button").click()
        one.command("replug 5")
        check(wait_for(lamps_read), "token: the right one shows the site")
        check(wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, ".machine.silent")),
              "replugged: 05 back")
        cookie = driver.get_cookie("cmdlookup-token")
        check(cookie is not None and cookie["httpOnly"] and cookie["sameSite"] == "Strict",
              f"token: kept in an HttpOnly, SameSite=Strict cookie: {cookie}")
        check(not driver.execute_script("return document.cookie.includes('cmdlookup-token')"),
              "token: the page's script cannot read it")
        driver.refresh()
        check(wait_for(lamps_read), "token: asked once, not again after a reload")

    # A line whose port is gone greys every card of it, its lamps unknown; a machine whose
    # replies are all damaged says so on its card and when it is switched.
    serve.terminate()
    serve.wait(5)
    damaged, lost = Sim(9, extra=["--bad-check-at", "9"]), Sim(4, 6)
    lost_lines += [damaged, lost]
    profile = site["machines"][0]["profile"]
    broken = dict(site, lines=[dict(site["lines"][0], name="3号线", port=damaged.path),
                               dict(site["lines"][0], name="4号线", port=lost.path)],
                  machines=[{"address": "09", "line": "3号线", "name": "舞台", "profile": profile},
                            {"address": "04", "line": "4号线", "name": "东厅", "profile": profile},
                            {"address": "06", "line": "4号线", "name": "西厅", "profile": profile}])
    broken_file = os.path.join(work, "broken.json")
    json.dump(broken, open(broken_file, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
    serve = subprocess.Popen([program, "serve", broken_file, "--listen", "127.0.0.1:0"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    url = serve.stdout.readline().split("：", 1)[1].split("（")[0]
    card = '.machine[data-line="{}"][data-address="{}"]'
    for width, height in ((1280, 800), (390, 844)):
        with chromium(width, height) as driver:
            driver.get(url)
            stage = lambda: driver.find_element(By.CSS_SELECTOR, card.format("3号线", "09"))
            check(wait_for(lambda: "回复损坏" in stage().text), f"{width}: damaged: said on the card")
            check("等待第一次回复" not in stage().text, f"{width}: damaged: not waiting for a reply")
            if width == 1280:
                check(wait_for(lambda: lamp("4号线", "04", 1).get_attribute("data-on") == "false"),
                      "lost: 04 read before its port goes")
                lamp("3号线", "09", 1).click()
                check(wait_for(lambda: "已发送，机器的回复损坏" in stage().text),
                      "damaged: the switch's answer says the replies are damaged")
                lost.stop()
            grey = '.machine.unreachable[data-line="4号线"]'
            check(wait_for(lambda: len(driver.find_elements(By.CSS_SELECTOR, grey)) == 2),
                  f"{width}: lost: both cards of the line greyed")
            check(all("状态未知" in c.text for c in driver.find_elements(By.CSS_SELECTOR, grey)),
                  f"{width}: lost: the cards say the state is unknown")
            check(all(lamp("4号线", a, i).get_attribute("data-on") == "unknown"
                      for a in ("04", "06") for i in range(1, 9)), f"{width}: lost: lamps unknown")
            check(not driver.find_elements(By.CSS_SELECTOR, '.machine.unreachable[data-line="3号线"]'),
                  f"{width}: lost: the other line's card is not greyed")
            driver.save_screenshot(os.path.join(shots, f"serve-page-lost-{width}.png"))
finally:
    if serve:
        serve.terminate()
        serve.wait(5)
    one.stop()
    two.stop()
    for sim in lost_lines:
        if sim.process.poll() is None:
            sim.stop()

sys.exit(checks.finish("page_test"))
