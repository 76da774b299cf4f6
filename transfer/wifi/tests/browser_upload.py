#!/usr/bin/python3
"""Opens the upload page in headless Chromium, picks a file in its form,
submits it and prints the text of the page the browser ends on.

usage: browser_upload.py URL FILE
Exit status 0 when the result page arrived, 3 when Selenium, Chromium or
its driver is not installed, 1 on any other failure."""
import os
import shutil
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed")
    sys.exit(3)

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


def main():
    url, path = sys.argv[1], sys.argv[2]
    for program in (CHROMIUM, DRIVER):
        if shutil.which(program) is None:
            print(program + " is not installed")
            return 3
    profile = tempfile.mkdtemp(prefix="tabulon-chromium-")
    # Chromium's runtime files (its settings client's "dconf" folder) go
    # with the profile, which is removed, not into the caller's runtime folder.
    os.environ["XDG_RUNTIME_DIR"] = profile
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-proxy-server",
                     "--disable-dev-shm-usage", "--user-data-dir=" + profile):
        options.add_argument(argument)
    driver = None
    try:
        driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        driver.set_page_load_timeout(60)
        driver.get(url)
        driver.find_element(By.NAME, "file").send_keys(path)
        driver.find_element(By.NAME, "Submit").click()
        WebDriverWait(driver, 60).until(
            lambda d: "uploaded" in d.page_source or "Error Message" in d.page_source)
        print(driver.find_element(By.TAG_NAME, "body").text)
        return 0
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
