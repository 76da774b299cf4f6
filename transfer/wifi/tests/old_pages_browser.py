#!/usr/bin/python3
"""Opens the old version's Wi-Fi pages in headless Chromium and saves what it
shows.

usage: old_pages_browser.py download URL PNG
         opens the download page, saves it as PNG, prints the link's target
         and text, then has the browser fetch the link and prints the length
         and a 32-bit hash (h = h * 31 + byte) of what arrived
       old_pages_browser.py upload URL FILE FORM_PNG RESULT_PNG
         opens the upload page, saves it, picks FILE, submits, saves the
         result page and prints its text
Exit status 0 on success, 3 when Selenium, Chromium or its driver is not
installed, 1 on any other failure."""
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

FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => {
  const a = new Uint8Array(b);
  let h = 0;
  for (let i = 0; i < a.length; i++) h = (Math.imul(h, 31) + a[i]) >>> 0;
  done([a.length, h]);
}).catch(e => done([-1, String(e)]));
"""


def browser():
    profile = tempfile.mkdtemp(prefix="tabulon-chromium-")
    # Chromium's runtime files (its settings client's "dconf" folder) go
    # with the profile, which is removed, not into the caller's runtime folder.
    os.environ["XDG_RUNTIME_DIR"] = profile
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-proxy-server",
                     "--disable-dev-shm-usage", "--window-size=800,400",
                     "--user-data-dir=" + profile):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(DRIVER), options=options), profile


def main():
    for program in (CHROMIUM, DRIVER):
        if shutil.which(program) is None:
            print(program + " is not installed")
            return 3
    mode = sys.argv[1]
    driver, profile = browser()
    try:
        driver.set_page_load_timeout(60)
        driver.set_script_timeout(60)
        if mode == "download":
            url, png = sys.argv[2], sys.argv[3]
            driver.get(url)
            link = driver.find_element(By.TAG_NAME, "a")
            driver.save_screenshot(png)
            print("LINK " + link.get_attribute("href"))
            print("TEXT " + link.text)
            length, digest = driver.execute_async_script(FETCH, link.get_attribute("href"))
            print("FETCHED %s %s" % (length, digest))
            return 0
        url, path, form_png, result_png = sys.argv[2:6]
        driver.get(url)
        driver.save_screenshot(form_png)
        driver.find_element(By.NAME, "file").send_keys(path)
        driver.find_element(By.NAME, "Submit").click()
        WebDriverWait(driver, 60).until(
            lambda d: "uploaded" in d.page_source or "Error Message" in d.page_source)
        driver.save_screenshot(result_png)
        print(driver.find_element(By.TAG_NAME, "body").text)
        return 0
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
