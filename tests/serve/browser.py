"""Headless Chromium through Selenium (Debian's chromium, chromium-driver and python3-selenium),
at a given width, offline: no proxy, nothing fetched but what the page's own server serves."""
from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def start(width, height, mobile=False):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
                     "--disable-dev-shm-usage", "--lang=zh-CN", f"--window-size={width},{height}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # The layout viewport exactly as wide as the device, as a phone's browser gives it.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": mobile})
    return driver
