#!/usr/bin/python3
"""The show's web page in headless Chromium, over the DevTools protocol.

  page_test.py PAGE_DIR NATIVE_BIN_DIR

PAGE_DIR is the unpacked web release (index.html, zo3.js, zo3.wasm and the
show's files), NATIVE_BIN_DIR the native build's bin/ (zo3-tool and the same
show files). The page is served from 127.0.0.1 and checked for:
- no console errors while it loads, starts and plays;
- the music heard and the show clock advancing together, as real time does;
- the frame at a show time against the native capture's frame at that time;
- the end of the show reached from a late moment, on the "play again" card;
- a missing zo3.dat and a damaged zo3.it told on the page in the native
  show's words.
"""

import base64
import http.server
import json
import os
import shutil
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

import websocket  # python3-websocket

WIDTH, HEIGHT = 1024, 768
FPS = 10
# Show times whose frames are compared with the native capture's: the logo,
# a lit scene under its overlay, a photograph.
FRAME_TIMES = [6.0, 40.0, 95.0]
# A frame differs from the native one by rasterisation details only (WebGL's
# SwiftShader against Mesa, the camera's random jitter): a few grey levels.
MAX_MEAN_DIFFERENCE = 4.0

failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def read_png(data):
    """RGB or RGBA pixels of an 8-bit, non-interlaced PNG as (w, h, channels, bytes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out[y * stride:(y + 1) * stride] = line
        previous = line
    return width, height, channels, bytes(out)


def grey(image):
    width, height, channels, pixels = image
    return [(pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3 for i in range(0, len(pixels), channels)]


def mean_difference(a, b):
    ga, gb = grey(a), grey(b)
    return sum(abs(x - y) for x, y in zip(ga, gb)) / len(ga)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(directory):
    """A static server of `directory` on a free port of 127.0.0.1."""
    handler = lambda *a, **k: QuietHandler(*a, directory=directory, **k)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


class Browser:
    def __init__(self, profile):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--use-gl=swiftshader",
             "--enable-unsafe-swiftshader", "--remote-debugging-port=0",
             "--user-data-dir=" + profile, "--window-size=%d,%d" % (WIDTH, HEIGHT),
             "--no-first-run", "--no-default-browser-check", "--mute-audio", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        for _ in range(300):
            if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                break
            time.sleep(0.1)
        port = int(open(port_file).read().split()[0])
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
        page = next(p for p in pages if p["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=300)
        self.next_id = 0
        self.errors = []
        self.call("Runtime.enable")
        self.call("Log.enable")
        self.call("Page.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=HEIGHT,
                  deviceScaleFactor=1, mobile=False)

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            self.process.wait(timeout=30)

    def _event(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.errors.append(" ".join(str(a.get("value", a.get("description", "")))
                                        for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.errors.append(details.get("exception", {}).get("description", details.get("text")))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            self.errors.append(params["entry"].get("text", ""))

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self._event(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def pump(self, seconds):
        """Lets the page run for `seconds`, taking in its events."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.evaluate("0")
            time.sleep(0.05)

    def state(self):
        return json.loads(self.evaluate(
            "typeof Module !== 'undefined' && Module.calledRun ? "
            "Module.UTF8ToString(Module._zo3_web_state()) : '{\"phase\":\"loading\"}'"))

    def wait_for(self, condition, what, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = self.evaluate(condition)
            if value:
                return value
            time.sleep(0.2)
        raise RuntimeError("timed out waiting for " + what)

    def open(self, url):
        self.call("Page.navigate", url=url)
        # Loaded and prepared: the card or a message is up.
        self.wait_for("typeof phase !== 'undefined' && (phase === 'ready' || phase === 'failed')",
                      "the page to load", 300)

    def click(self):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=WIDTH // 2, y=HEIGHT // 2,
                      button="left", clickCount=1)

    def key(self, key):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=key)

    def screenshot(self):
        # A frame for the canvas to show what was drawn, then its pixels.
        self.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
        data = self.call("Page.captureScreenshot", format="png",
                         clip={"x": 0, "y": 0, "width": WIDTH, "height": HEIGHT, "scale": 1})
        return base64.b64decode(data["data"])


def native_frames(native_dir, work):
    """The native capture's frames at FRAME_TIMES."""
    frames = {}
    for t in FRAME_TIMES:
        out = os.path.join(work, "native-%g" % t)
        subprocess.run([os.path.join(native_dir, "zo3-tool"), "capture", "--dir", native_dir,
                        "--size", str(WIDTH), str(HEIGHT), "--fps", str(FPS), "--from", str(t),
                        "--to", str(t + 0.5 / FPS), "--frames", out],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        names = sorted(os.listdir(out))
        frames[t] = read_png(open(os.path.join(out, names[0]), "rb").read())
    return frames


def check_play(browser, url):
    browser.open(url)
    if browser.evaluate("phase") != "ready":
        fail("the page did not come up ready: " + str(browser.evaluate(
            "document.querySelector('#message pre').textContent")))
        return
    browser.click()
    browser.wait_for("phase === 'playing'", "the show to start", 30)
    browser.pump(1.0)
    before, wall_before = browser.state(), time.monotonic()
    browser.pump(4.0)
    after, wall_after = browser.state(), time.monotonic()
    if after["phase"] != "playing":
        fail("the show stopped while playing: %s" % after)
        return
    heard = after["seconds"] - before["seconds"]
    wall = wall_after - wall_before
    print("clock: %.2f s heard in %.2f s, position %d -> %d, %.1f frames/s" % (
        heard, wall, before["position"], after["position"],
        (after["frames"] - before["frames"]) / wall), flush=True)
    # The music is heard at the rate real time goes (the browser's audio
    # output), give or take the moments the test itself takes; never ahead
    # of it. A page starved of the processor may hear a gap (the music then
    # goes on where it stopped), hence the room below.
    if not wall * 0.75 <= heard <= wall + 0.3:
        fail("the show clock ran %.2f s in %.2f s of real time" % (heard, wall))
    if not after["position"] > before["position"]:
        fail("the music position did not advance: %d -> %d" % (before["position"], after["position"]))
    if after["frames"] <= before["frames"]:
        fail("no frames drawn while playing")


def check_frames(browser, native):
    for t, expected in native.items():
        drawn = browser.evaluate("Module._zo3_frame_at(%r, %r)" % (t, FPS))
        if drawn != 1:
            fail("the page drew no frame at %g s" % t)
            continue
        page = read_png(browser.screenshot())
        difference = mean_difference(page, expected)
        print("frame at %g s: mean difference %.2f grey levels" % (t, difference), flush=True)
        if difference > MAX_MEAN_DIFFERENCE:
            fail("the frame at %g s differs from the native one by %.2f grey levels" % (t, difference))


def check_end(browser, url):
    browser.open(url)
    browser.click()
    browser.wait_for("phase === 'playing'", "the show to start late", 60)
    browser.wait_for("phase === 'ended'", "the end of the show", 60)
    label = browser.evaluate("document.getElementById('label').textContent")
    if label != "play again":
        fail("the end card says %r" % label)
    # And it plays again from the card.
    browser.click()
    browser.wait_for("phase === 'playing'", "the show to play again", 30)
    browser.key("Escape")
    browser.wait_for("phase === 'ended'", "Escape to end the show", 10)


def check_message(browser, url, expected):
    browser.open(url)
    text = browser.evaluate("document.querySelector('#message pre').textContent")
    if browser.evaluate("phase") != "failed" or expected not in (text or ""):
        fail("expected the message %r on the page, got %r" % (expected, text))


def main():
    page_dir, native_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="zo3-web-test.")
    servers = []
    browser = None
    try:
        native = native_frames(native_dir, work)
        server, port = serve(page_dir)
        servers.append(server)
        base = "http://127.0.0.1:%d/index.html" % port
        browser = Browser(os.path.join(work, "profile"))

        started = time.monotonic()
        check_play(browser, base)
        print("load and play: %.1f s" % (time.monotonic() - started), flush=True)
        if browser.errors:
            fail("console errors: %s" % browser.errors)
        check_frames(browser, native)
        # The show ends at 2:18 (138.24 s), with the music's end order.
        check_end(browser, base + "?from=130")
        if browser.errors:
            fail("console errors: %s" % browser.errors)

        # The same page with one file missing, and with a damaged module.
        broken = os.path.join(work, "broken")
        os.mkdir(broken)
        for name in os.listdir(page_dir):
            if name != "zo3.dat":
                os.symlink(os.path.join(page_dir, name), os.path.join(broken, name))
        server, port = serve(broken)
        servers.append(server)
        check_message(browser, "http://127.0.0.1:%d/index.html" % port,
                      "Error: ./zo3.dat: cannot open the archive")
        damaged = os.path.join(work, "damaged")
        os.mkdir(damaged)
        for name in os.listdir(page_dir):
            if name != "zo3.it":
                os.symlink(os.path.join(page_dir, name), os.path.join(damaged, name))
        with open(os.path.join(damaged, "zo3.it"), "wb") as f:
            f.write(b"IMPM" + b"\x00" * 60)
        server, port = serve(damaged)
        servers.append(server)
        check_message(browser, "http://127.0.0.1:%d/index.html" % port,
                      "Error(8): Can't play the file")
    finally:
        if browser is not None:
            browser.close()
        for server in servers:
            server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("the web page passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
