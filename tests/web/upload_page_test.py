#!/usr/bin/python3
"""The upload page in a real browser (headless Chromium through
chromedriver) against a real velmora-host on free loopback ports: uploads
by the file picker, a drop and a paste, the links shown and copied, the list of
a token's uploads, deletion from that list (after which the picture is
404), thumbnails from a picture host that makes no small pictures. Leaves a screenshot of the page after the uploads in --out.

Usage: upload_page_test.py --host BUILD/host/velmora-host --out DIR
"""

import argparse
import base64
import http.server
import json
import os
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    sys.exit("python3-selenium is missing: run scripts/install-test-deps")

TOKEN = "web-page-token-4c1d"
OTHER_TOKEN = "web-page-other-token-9e2a"
WAIT = 30  # seconds for a condition before the test fails; never a pace


def png(width, height, rgb):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class Host:
    """velmora-host on free loopback ports with a data folder of its own."""

    def __init__(self, binary, scratch, extra_args=()):
        tokens = os.path.join(scratch, "tokens")
        with open(tokens, "w") as f:
            f.write(TOKEN + "\n" + OTHER_TOKEN + "\n")
        self.data = os.path.join(scratch, "data")
        self.log_path = os.path.join(scratch, "host.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [binary, "--upload", "127.0.0.1:0", "--pictures", "localhost:0",
             "--data", self.data, "--token-file", tokens, *extra_args],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        announced = {}
        deadline = time.monotonic() + WAIT
        while len(announced) < 3:
            line = self.process.stdout.readline()
            if not line or time.monotonic() > deadline:
                self.stop()
                sys.exit("velmora-host did not start:\n" + self.log_text())
            kind, _, value = line.strip().partition(" ")
            announced[kind] = value
        self.upload = announced["upload"]
        self.pictures = announced["pictures"]
        self.tls = ssl.create_default_context(cafile=announced["ca"])

    def status_of(self, url):
        try:
            with urllib.request.urlopen(url, context=self.tls, timeout=WAIT) as reply:
                return reply.status
        except urllib.error.HTTPError as error:
            return error.code

    def log_text(self):
        self.log.flush()
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(WAIT)


def browser(language):
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        sys.exit("chromium and chromium-driver are missing: run scripts/install-test-deps")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1100,1400", "--lang=" + language,
                     # The picture listener's certificate comes from the
                     # host's own authority, which this profile does not know.
                     "--ignore-certificate-errors"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def wait_for(driver, condition, what):
    try:
        return WebDriverWait(driver, WAIT, poll_frequency=0.05).until(lambda d: condition())
    except Exception:
        raise AssertionError("waited in vain for " + what)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def policy_complaints(driver):
    return [entry["message"] for entry in driver.get_log("browser")
            if "Content Security Policy" in entry["message"]]


def run(host, out, scratch):
    driver = browser("zh-CN")
    try:
        page = host.upload + "/"
        driver.get(page)
        check(driver.find_element(By.CSS_SELECTOR, "h2").text == "我的上传",
              "the page speaks Chinese by default")
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": host.upload,
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

        token = driver.find_element(By.ID, "token")
        token.send_keys(TOKEN)
        check(driver.execute_script("return localStorage.getItem('velmora.token')") == TOKEN,
              "the token is remembered")
        driver.refresh()
        check(driver.find_element(By.ID, "token").get_attribute("value") == TOKEN,
              "the remembered token is back after a reload")

        # By the file picker: choosing the file starts its upload.
        picked = os.path.join(scratch, "picked [1].png")
        with open(picked, "wb") as f:
            f.write(png(48, 32, (200, 40, 40)))
        driver.find_element(By.ID, "picker").send_keys(picked)
        done = ".results li.done"
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, done)) == 1,
                 "the picked file's upload")
        row = driver.find_elements(By.CSS_SELECTOR, done)[0]
        url = row.find_element(By.CSS_SELECTOR, "input[data-format=url]").get_attribute("value")
        check(url.startswith(host.pictures + "/large/") and url.endswith(".png"),
              "the link names the picture host: " + url)
        check(host.status_of(url) == 200, "the uploaded picture is served")
        expected = {
            "url": url,
            "markdown": "![picked \\[1\\].png](" + url + ")",
            "html": '<img src="' + url + '" alt="picked [1].png">',
            "bbcode": "[img]" + url + "[/img]",
        }
        for format, text in expected.items():
            shown = row.find_element(By.CSS_SELECTOR, "input[data-format=%s]" % format)
            check(shown.get_attribute("value") == text,
                  "%s shows %r, not %r" % (format, shown.get_attribute("value"), text))
        # Copied: what the clipboard holds afterwards.
        for format in ("markdown", "bbcode"):
            row.find_element(By.CSS_SELECTOR, "button[data-copy=%s]" % format).click()
            wait_for(driver, lambda: driver.execute_async_script(
                "const done = arguments[0];"
                "navigator.clipboard.readText().then(done, () => done(null));") == expected[format],
                "the %s link on the clipboard" % format)
        delete_url = row.find_element(By.CSS_SELECTOR, "a[data-delete-link]").get_attribute("href")
        check(delete_url.startswith(host.upload + "/delete/"), "the deletion link is shown")

        # By a drop, with a DataTransfer made in the page, and an expiry.
        driver.execute_script("document.getElementById('expire').value = '7d';")
        dropped = base64.b64encode(png(40, 40, (30, 120, 220))).decode()
        driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'dropped.png', {type: 'image/png'}));
            const drop = document.getElementById('drop');
            for (const type of ['dragenter', 'dragover', 'drop']) {
              drop.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                       cancelable: true}));
            }""", dropped)
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, done)) == 2,
                 "the dropped file's upload")
        dropped_url = driver.find_elements(By.CSS_SELECTOR, done)[0].find_element(
            By.CSS_SELECTOR, "input[data-format=url]").get_attribute("value")
        check(dropped_url != url and host.status_of(dropped_url) == 200,
              "the dropped picture is served")
        # The expiry went with the form: the upload's record says when it ends.
        records = os.listdir(os.path.join(host.data, "refs", dropped_url.rsplit("/", 1)[1]))
        check(len(records) == 1 and records[0].split("-")[0] != "0",
              "the dropped upload has an expiry: %s" % records)
        check(abs(int(records[0].split("-")[0]) - time.time() - 7 * 86400) < 3600,
              "the expiry is the chosen seven days: %s" % records)

        # By pasting: a paste event whose clipboard holds a file.
        driver.execute_script("document.getElementById('expire').value = '';")
        pasted = base64.b64encode(png(24, 24, (40, 160, 60))).decode()
        driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'image.png', {type: 'image/png'}));
            document.body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: transfer,
                                                                     bubbles: true,
                                                                     cancelable: true}));""",
                              pasted)
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, done)) == 3,
                 "the pasted file's upload")
        pasted_url = driver.find_elements(By.CSS_SELECTOR, done)[0].find_element(
            By.CSS_SELECTOR, "input[data-format=url]").get_attribute("value")
        check(pasted_url not in (url, dropped_url) and host.status_of(pasted_url) == 200,
              "the pasted picture is served")

        # The list for the token: newest first, with thumbnails that load.
        mine = "#mine li"
        wait_for(driver, lambda: [li.get_attribute("data-id") for li in
                                  driver.find_elements(By.CSS_SELECTOR, mine)] ==
                 [pasted_url.rsplit("/", 1)[1], dropped_url.rsplit("/", 1)[1],
                  url.rsplit("/", 1)[1]],
                 "the three uploads in the list, newest first")
        wait_for(driver, lambda: driver.execute_script(
            "return Array.from(document.querySelectorAll('#mine img')).every("
            "(i) => i.complete && i.naturalWidth > 0);"), "the thumbnails")
        driver.save_screenshot(out)
        check(os.path.getsize(out) > 0, "the screenshot is written")
        for width in (1100, 390):  # a desktop window, a phone's screen
            driver.set_window_size(width, 1400)
            wait_for(driver, lambda: driver.execute_script(
                "return document.documentElement.scrollWidth <= "
                "document.documentElement.clientWidth;"),
                "a page as narrow as a %d px window" % width)

        token = driver.find_element(By.ID, "token")
        token.clear()
        token.send_keys(OTHER_TOKEN)
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, mine)) == 0,
                 "an empty list for another token")
        token.clear()
        token.send_keys(TOKEN)
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, mine)) == 3,
                 "the list back for the first token")

        # Deleted from the list: gone from it, and the picture is 404.
        driver.find_elements(By.CSS_SELECTOR, mine)[1].find_element(
            By.CSS_SELECTOR, "button[data-delete]").click()
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, mine)) == 2,
                 "the deleted upload leaving the list")
        check(host.status_of(dropped_url) == 404, "the deleted picture is 404")
        check(host.status_of(url) == 200 and host.status_of(pasted_url) == 200,
              "the other pictures are still served")
        driver.refresh()
        check([li.get_attribute("data-id") for li in driver.find_elements(By.CSS_SELECTOR, mine)]
              == [pasted_url.rsplit("/", 1)[1], url.rsplit("/", 1)[1]],
              "the deletion is remembered after a reload")

        complaints = policy_complaints(driver)
        check(not complaints, "the page breaks its own policy: %s" % complaints)
    finally:
        driver.quit()

    # English where the browser prefers it.
    driver = browser("en-US")
    try:
        driver.get(host.upload + "/")
        check(driver.find_element(By.CSS_SELECTOR, "h2").text == "My uploads",
              "the page speaks English to an English browser")
    finally:
        driver.quit()

    log = host.log_text()
    check(TOKEN not in log and OTHER_TOKEN not in log, "a token reached the host's log")


class PlainPictures(http.server.BaseHTTPRequestHandler):
    """A picture host that makes no small pictures: `?w=` is a 400, as from
    a host without sizes on request; the picture itself comes from the data
    folder of the host whose --public-url points here."""

    data = None

    def do_GET(self):
        path, _, query = self.path.partition("?")
        picture = os.path.join(self.data, "pictures", os.path.basename(path))
        if query or not path.startswith("/large/") or not os.path.isfile(picture):
            self.send_error(400 if query else 404)
            return
        with open(picture, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_thumbnail_fallback(binary, scratch):
    """Where the picture host answers `?w=` with 400, the whole picture is
    the thumbnail."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainPictures)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    folder = os.path.join(scratch, "fallback")
    os.mkdir(folder)
    host = Host(binary, folder, ("--public-url", origin))
    PlainPictures.data = host.data
    driver = browser("en-US")
    try:
        driver.get(host.upload + "/")
        driver.find_element(By.ID, "token").send_keys(TOKEN)
        picked = os.path.join(folder, "whole.png")
        with open(picked, "wb") as f:
            f.write(png(30, 20, (250, 200, 0)))
        driver.find_element(By.ID, "picker").send_keys(picked)
        wait_for(driver, lambda: driver.execute_script(
            "const i = document.querySelector('#mine img');"
            "return i !== null && i.complete && i.naturalWidth === 30 && !i.src.includes('?');"),
            "the whole picture as the thumbnail")
        check(driver.execute_script(
            "return getComputedStyle(document.querySelector('#mine img')).width;") == "96px",
            "the whole picture is sized as a thumbnail")
    finally:
        driver.quit()
        host.stop()
        server.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--out", required=True, help="the screenshot's file")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="velmora-web-")
    host = Host(args.host, scratch)
    try:
        run(host, args.out, scratch)
        check_thumbnail_fallback(args.host, scratch)
    except AssertionError as failure:
        print("FAILED:", failure, file=sys.stderr)
        print(host.log_text(), file=sys.stderr)
        return 1
    finally:
        host.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("upload page: all checks passed; screenshot", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
