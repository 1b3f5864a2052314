"""Drives headless Chromium through the new-instance form served by a real web
server: the defaults and the form's images, a submission and its result page,
a wrong field, a duplicate identifier, and a page of another origin that
submits the form by itself. Screenshots go to the output directory.

Usage: newinst_browser.py FORM_URL DOC_ROOT OUTPUT_DIR FOREIGN_PAGE_URL
Exits 0 when every check passed; prints what failed otherwise.
"""
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

WAIT_SECONDS = 30
IN_USE = "The given server identifier is already in use.  Please pick another."


class CheckFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CheckFailed(what)


def start_browser(profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--window-size=1000,900",
                 "--user-data-dir=" + profile_dir):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    driver.set_script_timeout(WAIT_SECONDS)
    return driver


def field(driver, name):
    return driver.find_element(By.NAME, name)


def open_form(driver, form_url):
    driver.get(form_url)
    WebDriverWait(driver, WAIT_SECONDS).until(
        expected_conditions.title_is("Create a New Server Instance"))


def fill_and_submit(driver, values, expected_title):
    for name, value in values.items():
        element = field(driver, name)
        element.clear()
        element.send_keys(value)
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    # The result comes from a new request: wait for its page, not the form's.
    WebDriverWait(driver, WAIT_SECONDS).until(expected_conditions.title_is(expected_title))


def check_defaults(driver):
    check(field(driver, "servport").get_attribute("value") == "80", "default port 80")
    check(field(driver, "mtahost").get_attribute("value") == "name-of-mail-server",
          "default mail host")
    radios = {r.get_attribute("value"): r.is_selected()
              for r in driver.find_elements(By.NAME, "dns")}
    check(radios == {"on": False, "nolog": False, "off": True}, "DNS off checked: %s" % radios)
    check(field(driver, "servid").get_attribute("value") == "", "empty identifier")
    # Web servers pass QUERY_STRING (empty) with every request, and any query
    # string selects express mode.
    check("Express mode" in driver.find_element(By.TAG_NAME, "body").text, "document switch")


def check_images(driver):
    images = driver.execute_script(
        "return Array.from(document.images).map(i => [i.src, i.complete, i.naturalWidth]);")
    check(len(images) >= 2, "the document switch shows its icons: %s" % images)
    broken = [src for src, complete, width in images if not complete or width == 0]
    check(not broken, "broken images on the form: %s" % broken)
    # The full form's icon, which only a form without a query string shows.
    widths = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "Promise.all(['b-open.gif', 'b-clsd.gif'].map(name => new Promise(resolve => {"
        "  const image = new Image();"
        "  image.onload = () => resolve(image.naturalWidth);"
        "  image.onerror = () => resolve(0);"
        "  image.src = new URL('../icons/' + name, document.baseURI).href;"
        "}))).then(done);")
    check(all(width > 0 for width in widths), "both switch icons load: %s" % widths)


def check_foreign_post_refused(driver, foreign_page_url):
    driver.get(foreign_page_url)
    WebDriverWait(driver, WAIT_SECONDS).until(expected_conditions.title_is("Forbidden"))
    message = driver.find_element(By.CLASS_NAME, "error-message").text
    check("Nothing was created." in message, "foreign post refused: %r" % message)


def run(form_url, doc_root, output_dir, foreign_page_url):
    profile_dir = tempfile.mkdtemp(prefix="newinst-chromium-")
    driver = None
    try:
        driver = start_browser(profile_dir)
        open_form(driver, form_url)
        check_defaults(driver)
        check_images(driver)
        driver.save_screenshot(os.path.join(output_dir, "form.png"))

        submitted = {"servname": "www.example.com", "servport": "8080", "servid": "web1",
                     "docroot": doc_root}
        fill_and_submit(driver, submitted, "New Server Instance Created")
        description = driver.find_element(By.ID, "description").text
        expected = ("Created new server www.example.com (web1), listening to port 8080, and "
                    "serving documents from the %s directory." % doc_root)
        check(description == expected, "result description: %r" % description)
        link = driver.find_element(By.LINK_TEXT, "Configure your new server...")
        check(link.get_attribute("href").endswith("/https-web1/bin/index"), "configure link")
        driver.save_screenshot(os.path.join(output_dir, "result.png"))

        open_form(driver, form_url)
        fill_and_submit(driver, dict(submitted, servid="9lives"), "Server Identifier")
        message = driver.find_element(By.CLASS_NAME, "error-message").text
        check(message == "Server Identifier cannot start with a digit.",
              "field error: %r" % message)
        driver.save_screenshot(os.path.join(output_dir, "field-error.png"))

        open_form(driver, form_url)
        fill_and_submit(driver, submitted, "Server Identifier")
        check(IN_USE in driver.page_source, "duplicate identifier refused")
        driver.save_screenshot(os.path.join(output_dir, "duplicate.png"))

        check_foreign_post_refused(driver, foreign_page_url)
        driver.save_screenshot(os.path.join(output_dir, "foreign-post.png"))
        print("browser checks passed")
        return 0
    except CheckFailed as failure:
        print("check failed: %s" % failure)
        if driver is not None:
            driver.save_screenshot(os.path.join(output_dir, "failure.png"))
            print(driver.page_source)
        return 1
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]))
