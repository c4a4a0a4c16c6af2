#!/usr/bin/python3
"""Loads a tweyn-compare report in headless Chromium and drives it through
the DevTools protocol: reads the table, the thumbnails, sorts by a column,
moves the wiper, toggles the images and takes screenshots. Prints one JSON
object with what it saw.

    check_report.py REPORT_DIR SCREENSHOT_PREFIX [--large]

--large replaces the report's rows with 100000 made-up ones (in a copy) to
check that paging keeps the page usable.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket


class Page:
    def __init__(self, url):
        self.profile = tempfile.mkdtemp(prefix="tweyn-chromium-")
        args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
                "--user-data-dir=" + self.profile, "--window-size=1280,900", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses to run as root otherwise
        self.browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            if time.time() > deadline or self.browser.poll() is not None:
                raise RuntimeError("chromium did not start")
            time.sleep(0.05)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        page = [t for t in targets if t["type"] == "page"][0]
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg["result"]

    def wait_event(self, name):
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("method") == name:
                return msg

    def js(self, expression):
        """The value of an expression; promises are awaited."""
        r = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in r:
            raise RuntimeError("%s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def until(self, expression, seconds=20):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.js(expression):
                return True
            time.sleep(0.05)
        return False

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.ws.close()
        finally:
            self.browser.terminate()
            try:
                self.browser.wait(10)
            except subprocess.TimeoutExpired:
                self.browser.kill()
                self.browser.wait()
            shutil.rmtree(self.profile, ignore_errors=True)


ROW_FRAMES = "Array.from(document.querySelectorAll('#frames tbody tr')).map(r => +r.dataset.frame)"


def small(report, shots):
    out = {}
    page = Page("file://" + os.path.abspath(os.path.join(report, "index.html")))
    try:
        out["rows"] = page.js("document.querySelectorAll('#frames tbody tr').length")
        out["summary"] = page.js("Object.fromEntries(Array.from(document.querySelectorAll('#summary div'))"
                                 ".map(d => [d.dataset.key, d.querySelector('dd').textContent]))")
        page.until("Array.from(document.images).filter(i => i.classList.contains('thumb')).every(i => i.complete)")
        out["thumbs"] = page.js("Array.from(document.querySelectorAll('img.thumb')).map(i => "
                                "[+i.closest('tr').dataset.frame, i.alt, i.naturalWidth, i.naturalHeight])")
        page.screenshot(shots + "-table.png")
        page.js("document.querySelector('th[data-column=psnr]').click()")
        out["by_psnr"] = page.js(ROW_FRAMES)
        page.js("document.querySelector('th[data-column=psnr]').click()")
        out["by_psnr_descending"] = page.js(ROW_FRAMES)
        page.js("document.getElementById('status').value = 'differs';"
                "document.getElementById('status').dispatchEvent(new Event('change'))")
        out["differs_only"] = page.js(ROW_FRAMES)

        # The full-size view of the first failing frame, through its link.
        page.js("document.querySelector('td.thumbs a').click()")
        page.until("!document.getElementById('viewer').hidden && "
                   "['first-full','second-full','diff-full'].every(id => document.getElementById(id).complete "
                   "&& document.getElementById(id).naturalWidth > 0)")
        page.until("document.getElementById('viewer-mode').textContent === 'wiper'")
        out["viewer_title"] = page.js("document.getElementById('viewer-title').textContent")
        out["full_size"] = page.js("[document.getElementById('first-full').naturalWidth,"
                                   " document.getElementById('first-full').naturalHeight]")
        out["wiper_before"] = page.js("document.getElementById('first-layer').clientWidth")
        page.js("var w = document.getElementById('wiper'); w.value = 250; w.dispatchEvent(new Event('input'))")
        out["wiper_after"] = page.js("document.getElementById('first-layer').clientWidth")
        page.screenshot(shots + "-wiper.png")
        modes = []
        for _ in range(3):
            page.js("document.getElementById('toggle').click()")
            modes.append(page.js("document.getElementById('viewer-mode').textContent + ':' + "
                                 "document.getElementById('first-layer').hidden"))
        out["toggle"] = modes
        page.js("document.getElementById('show-diff').click()")
        out["diff_shown"] = page.js("!document.getElementById('diff-full').hidden && "
                                    "document.getElementById('second-full').hidden")
        out["network"] = page.js("performance.getEntriesByType('resource').map(e => e.name)"
                                 ".filter(n => !n.startsWith('file:'))")
    finally:
        page.close()
    return out


def large(report, shots):
    copy = tempfile.mkdtemp(prefix="tweyn-report-")
    try:
        for name in ("index.html", "report.css", "report.js"):
            shutil.copy(os.path.join(report, name), copy)
        columns = ["frame", "first", "second", "status", "differing", "psnr"]
        statuses = ["identical", "within", "differs"]
        rows = [[i, "f%06d.exr" % i, "g%06d.exr" % i, statuses[i % 3], i % 1000, 30 + (i % 97) / 3]
                for i in range(1, 100001)]
        with open(os.path.join(copy, "data.js"), "w") as f:
            f.write("window.tweynReport = " + json.dumps({
                "summary": {"frames": len(rows), "identical": 0, "within": 0, "beyond": 0, "missing": 0,
                            "errors": 0, "pairing": None, "listing": None},
                "arguments": [], "columns": columns, "images": {}, "rows": rows}) + ";\n")
        out = {}
        page = Page("file://" + os.path.join(copy, "index.html"))
        try:
            out["rows"] = page.js("document.querySelectorAll('#frames tbody tr').length")
            out["page"] = page.js("document.getElementById('page').textContent")
            page.js("document.getElementById('next').click()")
            out["second_page"] = page.js(ROW_FRAMES + ".slice(0, 2)")
            page.js("var f = document.getElementById('filter'); f.value = 'f09999'; f.dispatchEvent(new Event('input'))")
            out["filtered"] = page.js("document.getElementById('count').textContent")
            page.screenshot(shots + "-large.png")
        finally:
            page.close()
        return out
    finally:
        shutil.rmtree(copy, ignore_errors=True)


def main():
    report, shots = sys.argv[1], sys.argv[2]
    result = large(report, shots) if "--large" in sys.argv[3:] else small(report, shots)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
