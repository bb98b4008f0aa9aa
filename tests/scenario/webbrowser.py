"""Headless chromium for scenario tests, driven through selenium.

Run inside the bench box (Bench.peer_popen), it reads one JSON request a
line on its standard input and answers one JSON line on its standard output:

    {"op": "get", "url": U}                 -> {"url", "title", "source"}
    {"op": "fill", "id": I, "text": T}
    {"op": "file", "id": I, "path": P}      (a file input)
    {"op": "click", "id": I}
    {"op": "click_css", "css": C}           (the first element of a CSS selector)
    {"op": "accept", "timeout": S}          (answers a confirm dialog with OK)
    {"op": "select", "id": I, "value": V}   (an option of a select element)
    {"op": "find", "id": I}                 -> {"found": bool}
        (with "text": T also found when the page holds T)
    {"op": "page"}                          -> {"url", "title", "source"}
    {"op": "text", "id": I}                 -> {"text"}
    {"op": "shot", "path": P}
    {"op": "cookies"}                       -> {"cookies": {name: value}}
    {"op": "quit"}

Every answer also has "ok" (and "error" when not ok). A step that loads a
page answers once the page has loaded: how long that may take is the test's
to judge (webclient.Browser), by the board's wait for a CPU, so the driver's
own page-load limit only ends a load that hangs past any test's deadline."""

import json
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


def start(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    # Chromium does not start as root with its sandbox (the bench box maps
    # its user to root); any other user keeps the sandbox.
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    for a in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
              "--no-first-run", "--no-default-browser-check", "--disable-extensions",
              "--disable-background-networking", "--disable-component-update",
              "--disable-sync", "--window-size=1024,768",
              "--user-data-dir=" + profile):
        opts.add_argument(a)
    return webdriver.Chrome(service=Service(DRIVER), options=opts)


# Beyond every deadline a test sets for a page (a scenario test runs at most
# 300 s): a board that no longer answers fails the test's wait first.
PAGE_LOAD_GUARD_S = 280


def page(d):
    return {"url": d.current_url, "title": d.title, "source": d.page_source}


def main():
    # The browser's profile (a few MB) goes once the browser has quit.
    profile = tempfile.mkdtemp(prefix="vmb-chromium-")
    try:
        d = start(profile)
        try:
            serve(d)
        finally:
            d.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def serve(d):
    d.set_page_load_timeout(PAGE_LOAD_GUARD_S)
    print(json.dumps({"ok": True, "ready": True}), flush=True)
    for line in sys.stdin:
        req = json.loads(line)
        op = req["op"]
        out = {"ok": True}
        try:
            if op == "get":
                d.get(req["url"])
                out.update(page(d))
            elif op == "fill":
                e = d.find_element(By.ID, req["id"])
                e.clear()
                e.send_keys(req["text"])
            elif op == "file":
                d.find_element(By.ID, req["id"]).send_keys(req["path"])
            elif op == "click":
                d.find_element(By.ID, req["id"]).click()
            elif op == "click_css":
                d.find_element(By.CSS_SELECTOR, req["css"]).click()
            elif op == "accept":
                from selenium.webdriver.support.ui import WebDriverWait
                from selenium.webdriver.support import expected_conditions
                WebDriverWait(d, req.get("timeout", 10)).until(expected_conditions.alert_is_present()).accept()
            elif op == "select":
                from selenium.webdriver.support.ui import Select
                Select(d.find_element(By.ID, req["id"])).select_by_value(req["value"])
            elif op == "find":
                try:
                    out["found"] = bool(d.find_elements(By.ID, req["id"]) or (
                        "text" in req and req["text"] in d.page_source))
                except WebDriverException:
                    out["found"] = False   # the page is being replaced
            elif op == "page":
                out.update(page(d))
            elif op == "text":
                out["text"] = d.find_element(By.ID, req["id"]).text
            elif op == "cookies":
                out["cookies"] = {c["name"]: c["value"] for c in d.get_cookies()}
            elif op == "shot":
                os.makedirs(os.path.dirname(req["path"]), exist_ok=True)
                d.save_screenshot(req["path"])
            elif op == "quit":
                print(json.dumps(out), flush=True)
                break
            else:
                out = {"ok": False, "error": "unknown op " + op}
        except Exception as e:  # the test reads the error
            out = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        print(json.dumps(out), flush=True)


if __name__ == "__main__":
    main()
