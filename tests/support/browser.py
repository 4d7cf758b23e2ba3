"""Headless Chromium driven by Selenium, for the tests that look at a page as its reader does.

    from browser import chromium
    with chromium(1280, 800) as driver:
        driver.get("file:///…/sheet.html")

Debian's chromium and chromium-driver (scripts/setup.sh installs them, with python3-selenium),
found on PATH. Each start has a profile folder of its own, removed afterwards, and nothing that
reaches out to the network by itself; --no-sandbox only when running as root, where Chromium's
sandbox will not start.
"""
import contextlib
import os
import shutil
import sys
import tempfile


def _missing(what):
    sys.exit("browser: %s is missing: scripts/setup.sh installs chromium, chromium-driver and "
             "python3-selenium" % what)


@contextlib.contextmanager
def chromium(width, height):
    """A Chromium whose page area is `width` by `height` CSS pixels."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        _missing("selenium")
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if binary is None:
        _missing("chromium")
    if driver_path is None:
        _missing("chromedriver")
    profile = tempfile.mkdtemp(prefix="cmdlookup-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height)):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    try:
        set_page_size(driver, width, height)
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def set_page_size(driver, width, height):
    """The page area exactly `width` by `height` (a phone's 390, a desktop's 1280)."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


def print_pdf(driver, path):
    """The page as Chromium prints it, its CSS page size and margins honoured, into `path`."""
    import base64

    printed = driver.execute_cdp_cmd("Page.printToPDF", {
        "preferCSSPageSize": True, "printBackground": True})
    with open(path, "wb") as out:
        out.write(base64.b64decode(printed["data"]))
