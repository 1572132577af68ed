#!/usr/bin/env python3
"""build/morvik.html in headless Chromium (over the DevTools protocol) or
headless Firefox (over Marionette), each driven from the standard library.

    web_test.py BUILD_DIR chromium|firefox [CASE]...

One browser for every case; each case loads the page afresh. Exits 77
(skipped) when the browser or the page is missing.
"""

import contextlib
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

DRAWS = "0,0,3,0,0,2"
CREDIT = "Made by KVD for Da:ruv"
GRAPHICS_MODE, TEXT_MODE = 0x13, 0x03


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# Keys by KeyboardEvent.code: key, text, Windows key code (for Chromium) and
# the WebDriver key (for Firefox).
KEYS = {
    "Space": (" ", " ", 32, " "), "Enter": ("Enter", "\r", 13, "\ue007"),
    "Escape": ("Escape", "", 27, "\ue00c"), "Tab": ("Tab", "", 9, "\ue004"),
    "Backspace": ("Backspace", "", 8, "\ue003"), "ArrowUp": ("ArrowUp", "", 38, "\ue013"),
    "ArrowDown": ("ArrowDown", "", 40, "\ue015"), "ArrowLeft": ("ArrowLeft", "", 37, "\ue012"),
    "ArrowRight": ("ArrowRight", "", 39, "\ue014"), "Home": ("Home", "", 36, "\ue011"),
    "End": ("End", "", 35, "\ue010"), "PageUp": ("PageUp", "", 33, "\ue00e"),
    "PageDown": ("PageDown", "", 34, "\ue00f"), "Insert": ("Insert", "", 45, "\ue016"),
    "Delete": ("Delete", "", 46, "\ue017"), "ShiftLeft": ("Shift", "", 16, "\ue008"),
    "Pause": ("Pause", "", 19, "\ue00b"), "ScrollLock": ("ScrollLock", "", 145, None),
}
for _n in range(1, 13):
    KEYS[f"F{_n}"] = (f"F{_n}", "", 111 + _n, chr(0xE030 + _n))
for _letter in "abc":
    KEYS["Key" + _letter.upper()] = (_letter, _letter, ord(_letter.upper()), _letter)
CTRL, SHIFT = 2, 8  # as the DevTools protocol counts them


class Browser:
    """What both browsers share: their process, and how it ends."""

    def close(self):
        try:
            self.quit()
            self.process.wait(10)
        except Exception:
            pass
        # The browser's helpers share its process group: none may outlive it.
        try:
            os.killpg(self.process.pid, 9)
        except ProcessLookupError:
            pass
        self.process.wait()


class Chromium(Browser):
    """Chromium with the DevTools protocol on fds 3 and 4: NUL-ended JSON."""

    name = "chromium"

    def __init__(self, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def give_pipes():
            # Copies first: a pipe may already sit on fd 3 or 4.
            reading, writing = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        command = [
            shutil.which("chromium"), "--headless=new", "--disable-gpu",
            "--remote-debugging-pipe", "--user-data-dir=" + profile,
            "--no-first-run", "--no-default-browser-check", "--disable-extensions",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-default-apps", "--mute-audio",
            "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows", "--window-size=1000,600",
            "about:blank",
        ]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses root
        self.process = subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(profile, "stderr"), "wb"), close_fds=False, preexec_fn=give_pipes,
            start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.next_id = 0
        self.replies = {}
        self.events = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]

    def _read(self):
        buffer = b""
        while True:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                reply = json.loads(message)
                with self.lock:
                    if "id" in reply:
                        self.replies[reply["id"]] = reply
                    else:
                        self.events.append(reply)
                    self.lock.notify_all()
        with self.lock:
            self.replies[None] = "closed"
            self.lock.notify_all()

    def call(self, method, session=False, **params):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        with self.lock:
            if not self.lock.wait_for(lambda: ident in self.replies or None in self.replies, 30):
                raise Failure(method + ": no answer from Chromium")
            if ident not in self.replies:
                raise Failure(method + ": Chromium closed the connection")
            reply = self.replies.pop(ident)
        if "error" in reply:
            raise Failure(method + ": " + reply["error"]["message"])
        return reply["result"]

    def page(self, method, **params):
        return self.call(method, session=True, **params)

    def navigate(self, url):
        self.page("Page.navigate", url=url)

    def set_viewport(self, width, height):
        self.page("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=False)

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def key(self, code, down=True, modifiers=0, repeat=False):
        key, text, key_code, _ = KEYS[code]
        self.page("Input.dispatchKeyEvent", type="keyDown" if down else "keyUp", code=code,
                  key=key, text=text if down else "", modifiers=modifiers,
                  windowsVirtualKeyCode=key_code, autoRepeat=repeat)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.page("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def screenshot_png(self):
        return __import__("base64").b64decode(
            self.page("Page.captureScreenshot", format="png")["data"])

    def quit(self):
        self.call("Browser.close")


class Firefox(Browser):
    """Firefox with Marionette on a port of its choosing: length-prefixed JSON."""

    name = "firefox"

    def __init__(self, profile):
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            prefs.write('user_pref("marionette.port", 0);\n'
                        # A fresh profile's first-run pages and updates stay away.
                        'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                        'user_pref("browser.startup.homepage_override.mstone", "ignore");\n'
                        'user_pref("app.update.disabledForTesting", true);\n'
                        'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n')
        self.process = subprocess.Popen(
            [shutil.which("firefox-esr"), "--headless", "--marionette", "--no-remote",
             "-profile", profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(profile, "stderr"), "wb"), start_new_session=True)
        port_file = os.path.join(profile, "MarionetteActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise Failure("Firefox did not start Marionette")
            time.sleep(0.1)
        self.socket = socket.create_connection(("127.0.0.1", int(open(port_file).read())))
        self.buffer = b""
        self.next_id = 0
        self._receive()  # the greeting
        self.call("WebDriver:NewSession", capabilities={})
        # The window's frame around the viewport, to size the viewport itself.
        self.call("WebDriver:SetWindowRect", width=1000, height=600)
        self.frame = self.evaluate("[outerWidth - innerWidth, outerHeight - innerHeight]")

    def _receive(self):
        while b":" not in self.buffer:
            self._read_more()
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            self.buffer = length + b":" + rest
            self._read_more()
            length, rest = self.buffer.split(b":", 1)
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def _read_more(self):
        chunk = self.socket.recv(1 << 20)
        if not chunk:
            raise Failure("Firefox closed the connection")
        self.buffer += chunk

    def call(self, command, **params):
        self.next_id += 1
        message = json.dumps([0, self.next_id, command, params]).encode()
        self.socket.sendall(str(len(message)).encode() + b":" + message)
        self.socket.settimeout(60)
        _, ident, error, result = self._receive()
        check(ident == self.next_id, f"{command}: answer {ident}, not {self.next_id}")
        if error:
            raise Failure(f"{command}: {error.get('error')}: {error.get('message')}")
        return result

    def navigate(self, url):
        self.call("WebDriver:Navigate", url=url)

    def set_viewport(self, width, height):
        self.call("WebDriver:SetWindowRect", width=width + self.frame[0],
                  height=height + self.frame[1])
        size = self.evaluate("[innerWidth, innerHeight]")
        check(size == [width, height], f"the viewport is {size}, not {width}x{height}")

    def evaluate(self, expression):
        return self.call("WebDriver:ExecuteScript", script=f"return ({expression});",
                         args=[])["value"]

    def key(self, code, down=True, modifiers=0, repeat=False):
        check(not repeat, "Marionette cannot type a key's auto-repeat")
        value = KEYS[code][3]
        check(value is not None, f"WebDriver has no key {code}")
        kind = "keyDown" if down else "keyUp"
        actions = [{"type": kind, "value": value}]
        if modifiers & CTRL:
            actions = [{"type": kind, "value": "\ue009"}] + actions
        if modifiers & SHIFT:
            actions = [{"type": kind, "value": "\ue008"}] + actions
        self.call("WebDriver:PerformActions",
                  actions=[{"type": "key", "id": "keyboard", "actions": actions}])
        if not down:
            self.call("WebDriver:ReleaseActions")

    def click(self, x, y):
        self.call("WebDriver:PerformActions", actions=[{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": int(x), "y": int(y), "origin": "viewport"},
                        {"type": "pointerDown", "button": 0},
                        {"type": "pointerUp", "button": 0}]}])
        self.call("WebDriver:ReleaseActions")

    def screenshot_png(self):
        return __import__("base64").b64decode(self.call("WebDriver:TakeScreenshot")["value"])

    def quit(self):
        self.call("Marionette:Quit")


def wait_until(browser, expression, what, seconds=10):
    deadline = time.monotonic() + seconds
    while True:
        value = browser.evaluate(expression)
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("waited in vain for " + what)
        time.sleep(0.05)


def state(browser):
    return browser.evaluate("window.morvik.state()")


def load(browser, url, width=1000, height=600):
    """A fresh load, whatever the address before it."""
    browser.navigate("about:blank")
    browser.set_viewport(width, height)
    browser.navigate(url)


def open_page(browser, url, width=1000, height=600):
    load(browser, url, width, height)
    wait_until(browser, "window.morvik && window.morvik.state().retraces >= 2",
               "the picture of run 1")


def still_running_later(browser, what, retraces=10):
    """Waits some retraces more (or for an end); fails if the run has ended."""
    now = state(browser)["retraces"]
    wait_until(browser, f"""(s => s.exit_code !== null || s.retraces >= {now + retraces})(
        window.morvik.state())""", "more retraces")
    check(state(browser)["exit_code"] is None, what + " ended the run")


def press(browser, code, modifiers=0):
    browser.key(code, True, modifiers)
    browser.key(code, False, modifiers)


def wait_for_end(browser):
    return wait_until(browser, "(s => s.exit_code !== null && s)(window.morvik.state())",
                      "the end of the run")


def screenshot(browser):
    return decode_png(browser.screenshot_png())


def decode_png(png):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    chunks, at = {}, 8
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += png[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    check(depth == 8 and colour in (2, 6), "unexpected PNG format")
    size = 3 if colour == 2 else 4
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * size
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - size] if i >= size else 0
            up = previous[i]
            corner = previous[i - size] if i >= size else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(row[x * size:x * size + 3]) for x in range(width)])
        previous = row
    return width, height, rows


def picture_box(shot):
    """Where the pixels that are not black begin and end along the middle row
    and column (the picture has no black; the buttons keep to a corner)."""
    width, height, rows = shot
    xs = [x for x in range(width) if rows[height // 2][x] != (0, 0, 0)]
    ys = [y for y in range(height) if rows[y][width // 2] != (0, 0, 0)]
    check(xs and ys, "the screenshot is black")
    return xs[0], ys[0], xs[-1] + 1, ys[-1] + 1


_font = []


def rom_font(build):
    """The virtual PC's ROM font, as morvik-capture writes it."""
    if not _font:
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([os.path.join(build, "morvik-capture"), "--draws", DRAWS,
                            "--key", "1:Space", "--out", work], check=True,
                           stdout=subprocess.DEVNULL)
            _font.append(open(f"{work}/font.bin", "rb").read())
    return _font[0]


def lit_cells(pixels, width, row, cells):
    """Of the text screen drawn on the canvas, which pixels of these cells of a row are lit."""
    return [[[pixels[((row * 8 + y) * width + cell * 8 + x) * 4] > 0 for x in range(8)]
             for y in range(8)] for cell in range(cells)]


def glyph(font, character):
    return [[bool(font[character * 8 + y] >> (7 - x) & 1) for x in range(8)] for y in range(8)]


def expect_text_screen(browser, build, how):
    """The canvas shows the credit in the font on row 0 and the cursor at row 1."""
    font = rom_font(build)
    top = "document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 16).data"
    credit = [glyph(font, c) for c in CREDIT.ljust(80).encode()]
    # The canvas is drawn on the animation frame after the end.
    deadline = time.monotonic() + 2
    while lit_cells(browser.evaluate(f"Array.from({top})"), 640, 0, 80) != credit:
        check(time.monotonic() < deadline,
              f"{how}: the canvas does not show the credit in the ROM font on row 0")
        time.sleep(0.05)
    # The cursor blinks: its two bottom lines, lit in one phase.
    cursor = [[y >= 6 for x in range(8)] for y in range(8)]
    # The pixels of the very moment it is lit: it may go out before a second look.
    pixels = wait_until(browser, f"""(d => [6, 7].every(y => [...Array(8).keys()].every(
        x => d[((8 + y) * 640 + x) * 4] > 0)) && Array.from(d))({top})""", "the cursor lit",
                        seconds=2)
    check(lit_cells(pixels, 640, 1, 1) == [cursor], f"{how}: no cursor at the start of row 1")


# The cases.

def case_picture(browser, url, build):
    """Letterboxed at 4:3 in a wide and a tall viewport; many colours, cycling."""
    for width, height in ((1000, 600), (600, 1000)):
        open_page(browser, url, width, height)
        first = screenshot(browser)
        retraces = state(browser)["retraces"]
        wait_until(browser, f"window.morvik.state().retraces >= {retraces + 8}", "more retraces")
        second = screenshot(browser)
        expected_width = min(width, height * 4 // 3)
        expected_height = min(height, width * 3 // 4)
        expected = ((width - expected_width) // 2, (height - expected_height) // 2)
        for shot in (first, second):
            left, top, right, bottom = picture_box(shot)
            check(abs(left - expected[0]) <= 1 and abs(top - expected[1]) <= 1 and
                  abs(right - left - expected_width) <= 2 and
                  abs(bottom - top - expected_height) <= 2,
                  f"in {width}x{height} the picture is at {left},{top} to {right},{bottom}, "
                  f"not {expected_width}x{expected_height} at {expected[0]},{expected[1]}")
        inside = [(x, y) for y in range(expected[1], expected[1] + expected_height, 3)
                  for x in range(expected[0], expected[0] + expected_width, 3)]
        colours = {first[2][y][x] for x, y in inside}
        changed = sum(first[2][y][x] != second[2][y][x] for x, y in inside)
        check(len(colours) >= 64, f"only {len(colours)} colours in the picture")
        check(changed > len(inside) // 4, f"only {changed} of {len(inside)} pixels cycled")
        print(f"  {width}x{height}: picture {expected_width}x{expected_height} at {expected}, "
              f"{len(colours)} colours, {100 * changed // len(inside)}% changed")


def case_iframe(browser, url, build):
    """Inside another page's frame, the picture keeps to the frame."""
    with tempfile.TemporaryDirectory() as work:
        host = os.path.join(work, "host.html")
        with open(host, "w") as file:
            file.write('<body style="margin: 0; background: #fff">'
                       f'<iframe src="{url}" width="640" height="300" '
                       'style="border: 0; position: absolute; left: 20px; top: 30px"></iframe>')
        load(browser, "file://" + host)
        wait_until(browser, "location.protocol == 'file:' && document.readyState == 'complete'",
                   "the page around the frame")
        deadline = time.monotonic() + 10
        while True:
            width, height, rows = screenshot(browser)
            frame = [row[20:660] for row in rows[30:330]]
            if any(pixel != (0, 0, 0) for pixel in frame[150]):
                break
            check(time.monotonic() < deadline, "the frame shows no picture")
            time.sleep(0.1)
    left, top, right, bottom = picture_box((640, 300, frame))
    check(abs(left - 120) <= 1 and abs(right - 520) <= 1 and top == 0 and bottom == 300,
          f"in a 640x300 frame the picture is at {left},{top} to {right},{bottom}")
    check(rows[10][10] == (255, 255, 255), "the page around the frame changed colour")
    print("  640x300 frame: picture 400x300 at (120, 0)")


def case_capture(browser, url, build):
    """frame() and dac() as morvik-capture's for the same draws and retrace."""
    open_page(browser, url)
    seen = browser.evaluate("""(() => {
        const m = window.morvik;
        return {state: m.state(), frame: Array.from(m.frame()), dac: Array.from(m.dac())};
    })()""")
    retraces = seen["state"]["retraces"]
    check(seen["state"]["draws"] == [int(d) for d in DRAWS.split(",")],
          f"draws {seen['state']['draws']}")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(build, "morvik-capture"), "--draws", DRAWS,
                        "--snapshot", f"{retraces}:{work}/shot",
                        "--key", f"{retraces}:Space"], check=True, stdout=subprocess.DEVNULL)
        frame = open(f"{work}/shot/frame.bin", "rb").read()
        dac = open(f"{work}/shot/dac.bin", "rb").read()
    check(bytes(seen["frame"]) == frame, "frame() differs from morvik-capture's frame.bin")
    check(bytes(seen["dac"]) == dac, f"dac() differs from morvik-capture's at retrace {retraces}")
    print(f"  frame and DAC as morvik-capture's at retrace {retraces}")


def expect_credit(browser, how):
    end = wait_for_end(browser)
    check(end["exit_code"] == 0, f"{how}: exit code {end['exit_code']}")
    check(end["video_mode"] == TEXT_MODE and end["text_rows"][0].rstrip() == CREDIT,
          f"{how}: the screen shows {end['text_rows'] and end['text_rows'][:2]}")
    check(end["text_rows"][1].strip() == "", f"{how}: row 1 is {end['text_rows'][1]!r}")
    return end


def case_key(browser, url, build):
    """A key ends it with the credit on row 0; the page keeps the key to itself."""
    open_page(browser, url)
    browser.evaluate("""window.addEventListener('keydown',
        e => (window.prevented = window.prevented || []).push(e.code + ':' + e.defaultPrevented))""")
    # Keys that type nothing on a PC: a modifier alone, Pause without Ctrl.
    press(browser, "ShiftLeft")
    press(browser, "Pause")
    still_running_later(browser, "Shift or Pause alone", retraces=3)
    press(browser, "Space")
    expect_credit(browser, "Space")
    expect_text_screen(browser, build, "Space")
    prevented = browser.evaluate("window.prevented")
    check(prevented == ["ShiftLeft:false", "Pause:false", "Space:true"], f"default prevented: {prevented}")
    print("  Space: exit code 0, the credit on row 0 in the font, the cursor below, no scrolling")


def case_tap(browser, url, build):
    """A tap is a keystroke too."""
    open_page(browser, url)
    for kind in ("touchStart", "touchEnd"):
        points = [{"x": 500, "y": 300}] if kind == "touchStart" else []
        browser.page("Input.dispatchTouchEvent", type=kind, touchPoints=points)
    expect_credit(browser, "a tap")
    print("  tap: exit code 0, the credit on row 0")


def case_click(browser, url, build):
    open_page(browser, url)
    browser.click(500, 300)
    expect_credit(browser, "a click")
    print("  click: exit code 0, the credit on row 0")


def case_break(browser, url, build):
    """Ctrl+Pause and Ctrl+ScrollLock are Ctrl-Break: "^C" on the picture, 255."""
    font = rom_font(build)
    # WebDriver has no Scroll Lock.
    for code in ("Pause", "ScrollLock") if browser.name == "chromium" else ("Pause",):
        open_page(browser, url)
        press(browser, code, modifiers=CTRL)
        end = wait_for_end(browser)
        check(end["exit_code"] == 255, f"Ctrl+{code}: exit code {end['exit_code']}")
        check(end["video_mode"] == GRAPHICS_MODE, f"Ctrl+{code}: video mode {end['video_mode']}")
        frame = bytes(browser.evaluate("Array.from(window.morvik.frame())"))
        for cell, character in enumerate(b"^C"):
            for y in range(8):
                for x in range(8):
                    lit = font[character * 8 + y] >> (7 - x) & 1
                    check(frame[y * 320 + cell * 8 + x] == (7 if lit else 0),
                          f"Ctrl+{code}: no ^C in the picture's top-left cells")
        print(f"  Ctrl+{code}: exit code 255, ^C on the picture")


def running(browser):
    return browser.evaluate("window.morvik.state().exit_code === null")


def case_keys(browser, url, build):
    """Each key the program reads ends a run, or after the end starts the next,
    and is kept from the browser; F11 and F12, which the BIOS skips, do
    neither and go to the browser (its full screen, its developer tools), and
    Tab neither, to move the focus."""
    open_page(browser, url)
    browser.evaluate("""window.addEventListener('keydown',
        e => (window.prevented = window.prevented || []).push(e.defaultPrevented))""")
    let_through = ["F11", "F12", "Tab"]
    kept = [f"F{n}" for n in range(1, 11)] + [
        "Escape", "Enter", "Space", "Backspace", "ArrowUp", "ArrowDown", "ArrowLeft",
        "ArrowRight", "Home", "End", "PageUp", "PageDown", "Insert", "Delete", "KeyA"]
    for code in let_through + kept:
        was_running, runs = running(browser), state(browser)["runs"]
        press(browser, code)
        if code in let_through:
            still_running_later(browser, code, retraces=3)
            # Tab gave a button the focus: the keys after it go to the page.
            browser.evaluate("document.activeElement.blur()")
        elif was_running:
            wait_until(browser, "window.morvik.state().exit_code !== null", f"{code} to end the run")
        else:
            wait_until(browser, f"(s => s.runs == {runs + 1} && s.retraces >= 2)(window.morvik.state())",
                       f"{code} to start run {runs + 1}")
        prevented = browser.evaluate("window.prevented.pop()")
        check(prevented == (code in kept), f"{code}: the default prevented is {prevented}")
    if running(browser):
        press(browser, "Space")
    end = expect_credit(browser, "the last key")
    print(f"  F11, F12, Tab let through, the run going on; {len(kept)} keys kept, ending or starting "
          f"{end['runs']} runs")


def case_repeat(browser, url, build):
    """A key held down past the end: its auto-repeat does not start another run."""
    open_page(browser, url)
    browser.key("KeyA")
    wait_for_end(browser)
    for _ in range(5):
        browser.key("KeyA", repeat=True)
    browser.key("KeyA", down=False)
    time.sleep(0.2)
    end = state(browser)
    check(end["runs"] == 1 and end["exit_code"] == 0,
          f"auto-repeat after the end: run {end['runs']}, exit code {end['exit_code']}")
    press(browser, "KeyA")
    wait_until(browser, "window.morvik.state().runs == 2", "a fresh press to start run 2")
    print("  five repeats after the end start nothing; a fresh press starts run 2")


def case_again(browser, url, build):
    """After the end, a key starts run 2, from the start."""
    open_page(browser, url)
    press(browser, "KeyA")
    expect_credit(browser, "a")
    # Each run's stack is dropped where it stood; the next must start afresh.
    stack_after_run_1 = browser.evaluate("stackSave()")
    press(browser, "KeyB")
    wait_until(browser, """(s => s.runs == 2 && s.exit_code === null &&
        s.video_mode == 0x13 && s.retraces >= 2)(window.morvik.state())""", "run 2's picture")
    press(browser, "Enter")
    end = expect_credit(browser, "Enter in run 2")
    check(end["runs"] == 2, f"runs {end['runs']}")
    stack_after_run_2 = browser.evaluate("stackSave()")
    check(stack_after_run_2 == stack_after_run_1,
          f"the stack ended at {stack_after_run_2} after run 2, at {stack_after_run_1} after run 1")
    print("  b after the end: run 2 shows the picture; Enter ends it with the credit")


def case_fullscreen(browser, url, build):
    """The button fills the screen, from the mouse or the keyboard (Tab to it,
    then Enter or Space); it is no tap, and the keys that work it type nothing."""
    open_page(browser, url)
    box = button_centre(browser, "fullscreen")
    browser.click(box[0], box[1])
    wait_until(browser, "document.fullscreenElement !== null", "fullscreen")
    still_running_later(browser, "the button's click")
    browser.evaluate("document.exitFullscreen()")
    wait_until(browser, "document.fullscreenElement === null", "the end of fullscreen")
    for key in ("Enter", "Space"):
        browser.evaluate("document.activeElement.blur()")
        for _ in range(4):
            press(browser, "Tab")
            if browser.evaluate("document.activeElement.id") == "fullscreen":
                break
        check(browser.evaluate("document.activeElement.id") == "fullscreen",
              "Tab does not reach the fullscreen button")
        press(browser, key)
        wait_until(browser, "document.fullscreenElement !== null", f"fullscreen from {key}")
        still_running_later(browser, f"{key} on the button")
        browser.evaluate("document.exitFullscreen()")
        wait_until(browser, "document.fullscreenElement === null", "the end of fullscreen")
    print("  the button fills the screen from a click, Enter and Space; the run goes on")


def case_arguments(browser, url, build):
    """A draw out of bounds or a malformed time or escape is shown, and nothing runs."""
    page = url.split("#")[0]
    time_message = '#time takes HH:MM:SS.CC, such as 21:30:00.00, not '
    draws_message = '#draws takes six numbers separated by commas, such as 0,0,3,0,0,2'
    for fragment, expected in (("draws=0,0,5,0,0,2", "#draws: draw 3 is 5, which is not below 4"),
                               ("draws=0,0,3,0,0,2&time=25:00:00.00", time_message + '"25:00:00.00"'),
                               ("draws=65536,0,0,0,0,0", "#draws: draw 1 is 65536, which is not below 2"),
                               # Outside text is shown escaped, as morvik-capture shows it.
                               ("time=12%1B%5B2J", time_message + '"12\\x1b[2J"'),
                               # A NUL is part of the value; a bad escape is shown as written.
                               ("time=12:00:00.00%00", time_message + '"12:00:00.00\\x00"'),
                               ("time=%ZZ", time_message + '"%ZZ"'),
                               ("rate=60", '#rate takes display or vga, not "60"'),
                               ("draws=%", draws_message)):
        load(browser, page + "#" + fragment)
        shown = wait_until(browser, "window.morvik && document.getElementById('message').textContent",
                           "a message")
        check(shown == expected, f"#{fragment}: the page says {shown!r}, not {expected!r}")
        check(state(browser)["runs"] == 0, f"#{fragment}: it ran")
        print(f"  #{fragment}: {shown}")


# What the small server was asked for.
requests = []


@contextlib.contextmanager
def serve(build, headers=(), pages=None):
    """The build folder over HTTP, and these pages of our own by their paths,
    each answer with these headers, while the block runs; gives the page's
    address."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args):
            super().__init__(*args, directory=build)

        def do_GET(self):
            if pages and self.path in pages:
                body = pages[self.path].encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                super().do_GET()

        def end_headers(self):
            for name, value in headers:
                self.send_header(name, value)
            super().end_headers()

        def log_message(self, format, *args):
            requests.append(self.requestline)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_port}/morvik.html"
    finally:
        server.shutdown()
        server.server_close()


def case_static_host(browser, url, build):
    """From a static host the page asks for nothing but itself."""
    requests.clear()
    with serve(build) as page:
        open_page(browser, page)
        press(browser, "KeyA")
        expect_credit(browser, "a")
    check(requests == ["GET /morvik.html HTTP/1.1"], f"requests: {requests}")
    print("  one request, for the page itself")


def visible_text(browser, element):
    """An element's text, if it stands on the screen in more than one colour."""
    box = browser.evaluate(f"""(r => [r.x, r.y, r.width, r.height])(
        document.getElementById('{element}').getBoundingClientRect())""")
    x, y, width, height = (int(v) for v in box)
    check(width > 100 and height > 10, f"#{element} is {width}x{height}")
    rows = screenshot(browser)[2]
    colours = {rows[row][column] for row in range(y, y + height) for column in range(x, x + width)}
    check(len(colours) > 1, f"#{element} shows one colour: no text")
    return browser.evaluate(f"document.getElementById('{element}').textContent")


def case_csp(browser, url, build):
    """Under a site's Content-Security-Policy: the one written beside the page
    lets it run; one without its inline script, or without WebAssembly, leaves
    plain text saying what the page needs."""
    header = open(os.path.join(build, "morvik-csp.txt")).read().strip()
    name, policy = header.split(": ", 1)
    check(name == "Content-Security-Policy", f"morvik-csp.txt says {header!r}")
    needs = {
        "script-src 'self'": "This page needs JavaScript and WebAssembly. If this site sends a\n"
                             "Content-Security-Policy, it must allow the page's inline script",
        policy.replace(" 'wasm-unsafe-eval'", ""): "This page needs WebAssembly, which was refused "
                                                   "here. If this site sends a Content-Security-"
                                                   "Policy, its script-src must allow "
                                                   "'wasm-unsafe-eval'.",
    }
    for refused, expected in needs.items():
        with serve(build, [("Content-Security-Policy", refused)]) as page:
            load(browser, page)
            wait_until(browser, f"""document.readyState == 'complete' &&
                document.getElementById('message').textContent.startsWith({json.dumps(expected)})""",
                       f"the page to say what it needs under {refused!r}")
            shown = visible_text(browser, "message")
        check(shown.startswith(expected), f"under {refused!r} the page says {shown!r}")
        check(browser.evaluate("typeof window.morvik") == "undefined", f"under {refused!r} it ran")
        print(f"  under {refused[:40]!r}...: {shown.splitlines()[0]}")
    with serve(build, [("Content-Security-Policy", policy)]) as page:
        if browser.name == "chromium":
            watch_console(browser)
        open_page(browser, f"{page}#draws={DRAWS}")
        check(browser.evaluate("getComputedStyle(document.body).backgroundColor") == "rgb(0, 0, 0)",
              "the page's style was refused")
        press(browser, "KeyA")
        expect_credit(browser, "a under the policy written beside the page")
        if browser.name == "chromium":
            errors = console_errors(browser)
            check(not errors, f"under the policy written beside the page: {errors}")
    print(f"  under {header}: it runs" +
          (", nothing in the console" if browser.name == "chromium" else ""))


def button_centre(browser, element):
    """The middle of a button that stands on the screen."""
    return wait_until(browser, f"""(b => !b.hidden && b.checkVisibility({{opacityProperty: true}}) &&
        (r => [r.x + r.width / 2, r.y + r.height / 2])(b.getBoundingClientRect()))(
        document.getElementById('{element}'))""", f"the {element} button")


def frames(browser, count):
    """Waits for this many animation frames of the page."""
    browser.evaluate(f"""new Promise(done => {{ let n = 0;
        const next = () => ++n >= {count} ? done() : requestAnimationFrame(next);
        requestAnimationFrame(next); }})""")


def watch_console(browser):
    """From the next load on, what Chromium's console says is collected."""
    browser.page("Runtime.enable")
    browser.page("Log.enable")
    with browser.lock:
        browser.events.clear()


def console_errors(browser):
    with browser.lock:
        events, browser.events[:] = list(browser.events), []
    errors = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Log.entryAdded" and params["entry"]["level"] == "error":
            errors.append(params["entry"]["text"][:300])
        elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
            errors.append(" ".join(str(a.get("value", a.get("description"))) for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            errors.append(params["exceptionDetails"].get("text"))
    return errors


AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]


# The npm package, where scripts/install-deps.sh puts it.
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "node_modules",
                   "axe-core", "axe.min.js")


def axe_violations(browser):
    """axe-core's WCAG A and AA violations on the page as it stands."""
    browser.evaluate(open(AXE).read() + ";0")
    found = browser.evaluate(f"""axe.run(document, {{runOnly: {{type: 'tag',
        values: {json.dumps(AXE_TAGS)}}}}}).then(r => r.violations.map(
        v => v.id + ': ' + v.help + ' (' + v.nodes.map(n => n.target.join(' ')).join(', ') + ')'))""")
    return found


def case_accessibility(browser, url, build):
    """No WCAG 2.2 A or AA violation that axe-core finds, on the cycling
    picture and on the credit screen."""
    if not os.path.exists(AXE):
        print("  skipped: the npm package axe-core is not installed")
        return
    open_page(browser, url)
    violations = axe_violations(browser)
    check(not violations, f"axe on the cycling picture: {violations}")
    press(browser, "Space")
    expect_credit(browser, "Space")
    violations = axe_violations(browser)
    check(not violations, f"axe on the credit screen: {violations}")
    print(f"  axe-core ({', '.join(AXE_TAGS)}): no violation on the picture or the credit screen")


def said(browser):
    return browser.evaluate("document.getElementById('said').textContent")


def screen_says(end):
    """What the text screen shows, as the live region should say it."""
    rows = [row.rstrip() for row in end["text_rows"]]
    while rows and not rows[-1]:
        rows.pop()
    return "\n".join(rows)


def accessibility_tree(browser):
    """Chromium's accessibility tree: each node that is not ignored, with its
    role, name and whether its element stands visibly on the screen."""
    nodes = browser.page("Accessibility.getFullAXTree")["nodes"]
    found = []
    for node in nodes:
        if node.get("ignored") or "backendDOMNodeId" not in node:
            continue
        role = node.get("role", {}).get("value")
        name = node.get("name", {}).get("value", "")
        if role in ("RootWebArea", "InlineTextBox"):
            continue
        object_id = browser.page("DOM.resolveNode", backendNodeId=node["backendDOMNodeId"])[
            "object"]["objectId"]
        visible = browser.page("Runtime.callFunctionOn", objectId=object_id, returnByValue=True,
                               functionDeclaration="""function() {
            const e = this.nodeType == 1 ? this : this.parentElement;
            const r = e.getBoundingClientRect();
            return e.checkVisibility({opacityProperty: true, visibilityProperty: true}) &&
                r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0 &&
                r.left < innerWidth && r.top < innerHeight;
        }""")["result"]["value"]
        found.append((role, name, visible))
    return found


def expect_tree_visible(browser, how):
    """Nothing in the accessibility tree says anything, or takes the focus,
    that does not stand on the screen (Chromium's tree alone)."""
    if browser.name != "chromium":
        return
    for role, name, visible in accessibility_tree(browser):
        check(visible or (not name and role not in ("button", "link")),
              f"{how}: the accessibility tree has a {role} {name!r} that is not on the screen")


def case_live_region(browser, url, build):
    """The screen as text: the credit after a key, ^C after a break, nothing
    while the picture cycles; kept in step with the text screen from run to
    run, in the accessibility tree, and nothing there that is not on the screen."""
    open_page(browser, url)
    check(said(browser) == "", f"while the picture cycles the live region says {said(browser)!r}")
    check(browser.evaluate("document.getElementById('said').getAttribute('role')") == "status",
          "the text is in no live region")
    expect_tree_visible(browser, "the picture")
    label = browser.evaluate("document.getElementById('screen').getAttribute('aria-label')")
    check("to end" in label, f"the picture's label is {label!r}")
    press(browser, "Space")
    end = expect_credit(browser, "Space")
    wait_until(browser, f"document.getElementById('said').textContent == {json.dumps(CREDIT)}",
               "the credit in the live region")
    check(said(browser) == screen_says(end), f"the live region says {said(browser)!r}")
    label = browser.evaluate("document.getElementById('screen').getAttribute('aria-label')")
    check("to end" not in label, f"after the end the canvas is still labelled {label!r}")
    if browser.name == "chromium":
        tree = accessibility_tree(browser)
        check(any(role == "StaticText" and name == CREDIT for role, name, _ in tree),
              "the credit is not in the accessibility tree")
    expect_tree_visible(browser, "the credit screen")
    # Run 2: the picture again, and the region with it.
    press(browser, "KeyB")
    wait_until(browser, "(s => s.runs == 2 && s.video_mode == 0x13)(window.morvik.state())",
               "run 2's picture")
    wait_until(browser, "document.getElementById('said').textContent == ''",
               "the live region emptied for run 2's picture")
    press(browser, "Pause", modifiers=CTRL)
    end = wait_for_end(browser)
    check(end["exit_code"] == 255, f"Ctrl+Pause: exit code {end['exit_code']}")
    wait_until(browser, "document.getElementById('said').textContent == '^C'",
               "^C in the live region")
    expect_tree_visible(browser, "the picture after Ctrl-Break")
    print(f"  the live region: '' while cycling, {CREDIT!r} after a key, '' in run 2, '^C' after "
          "Ctrl+Pause" + ("; all in the accessibility tree, nothing there unseen"
                          if browser.name == "chromium" else ""))


def case_reduced_motion(browser, url, build):
    """With prefers-reduced-motion the colours stand still until the motion
    button starts them; a key still ends the wait. Without it they cycle, and
    the button stops them."""
    browser.page("Emulation.setEmulatedMedia",
                 features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
    try:
        for start, how in (("button", "the motion button"), ("key", "a key")):
            load(browser, url)
            wait_until(browser, "window.morvik && window.morvik.state().video_mode == 0x13 && "
                       "window.morvik.state().retraces >= 1", "the still picture")
            before = state(browser)["retraces"]
            dac = browser.evaluate("Array.from(window.morvik.dac())")
            frames(browser, 60)
            check(state(browser)["retraces"] == before and
                  browser.evaluate("Array.from(window.morvik.dac())") == dac,
                  "under reduced motion the colours move by themselves")
            check(state(browser)["paused"], "under reduced motion the page is not paused")
            text = browser.evaluate("document.getElementById('motion').textContent")
            check(text == "Play colours", f"the motion button says {text!r}")
            if start == "button":
                box = button_centre(browser, "motion")
                browser.click(box[0], box[1])
                wait_until(browser, f"window.morvik.state().retraces >= {before + 10}",
                           "the colours to move after the button")
                check(state(browser)["exit_code"] is None, "the motion button ended the run")
                # Space would work the button, which has the focus now.
                browser.evaluate("document.activeElement.blur()")
            press(browser, "Space")
            expect_credit(browser, f"Space after {how}")
    finally:
        browser.page("Emulation.setEmulatedMedia", features=[])
    open_page(browser, url)
    box = button_centre(browser, "motion")
    browser.click(box[0], box[1])
    wait_until(browser, "window.morvik.state().paused", "the pause")
    before = state(browser)["retraces"]
    frames(browser, 60)
    # One step may have been on its way when the button was pressed.
    check(state(browser)["retraces"] <= before + 1, "the colours move after the pause button")
    check(state(browser)["exit_code"] is None, "the pause button ended the run")
    print("  reduced motion: the colours still over 60 frames until the button, which starts "
          "them; a key ends it either way; otherwise the button stops them")


def case_steps(browser, url, build):
    """At most one step of the colours per displayed frame: over 300 frames,
    the retrace of each screen the page draws is at most one past the one
    drawn before; at the VGA's own rate, the steps as the clock gives them."""
    for fragment, capped in (("", True), ("&rate=vga", False)):
        open_page(browser, url + fragment)
        counts = browser.evaluate("""new Promise(done => {
            const drawn = [], put = CanvasRenderingContext2D.prototype.putImageData;
            let frames = 0;
            CanvasRenderingContext2D.prototype.putImageData = function(...args) {
                drawn.push(window.morvik.state().retraces);
                return put.apply(this, args);
            };
            const start = performance.now();
            requestAnimationFrame(function next() {
                ++frames;
                if (drawn.length < 300) {
                    requestAnimationFrame(next);
                } else {
                    CanvasRenderingContext2D.prototype.putImageData = put;
                    done({drawn: drawn, frames: frames,
                          seconds: (performance.now() - start) / 1000});
                }
            });
        })""")
        drawn = counts["drawn"]
        steps = [b - a for a, b in zip(drawn, drawn[1:])]
        per_frame = {n: steps.count(n) for n in sorted(set(steps))}
        if capped:
            check(max(steps) <= 1, f"steps per displayed frame: {per_frame}")
        print(f"  {'#rate=vga' if fragment else 'by default'}: steps from one drawn frame to the "
              f"next {per_frame}; {sum(steps) / counts['seconds']:.1f} steps and "
              f"{counts['frames'] / counts['seconds']:.1f} frames a second")


def case_embedded(browser, url, build):
    """Embedded between two links: Tab and Shift+Tab walk through the page's
    buttons and on out of the frame, the run going on; another key in the
    frame still ends it."""
    page_url = "morvik.html#" + url.split("#", 1)[1]
    host = ('<!DOCTYPE html><html lang="en"><head><title>The board</title></head><body>'
            '<a id="before" href="#before">Before</a>'
            f'<iframe id="frame" title="MORVIK BBS" src="{page_url}" width="640" height="480" '
            'allowfullscreen></iframe><a id="after" href="#after">After</a></body></html>')
    with serve(build, pages={"/host.html": host}) as page:
        load(browser, page.replace("morvik.html", "host.html"))
        inside = "document.getElementById('frame').contentWindow"
        # The host page may still be loading: no frame yet is a "not yet".
        wait_until(browser, "(f => !!f && !!f.contentWindow.morvik && "
                   "f.contentWindow.morvik.state().retraces >= 2)(document.getElementById('frame'))",
                   "the picture in the frame")

        def focus():
            return browser.evaluate(f"""document.activeElement.id == 'frame' ?
                'frame:' + {inside}.document.activeElement.id : document.activeElement.id""")

        for start, goal, modifiers in (("before", "after", 0), ("after", "before", SHIFT)):
            browser.evaluate(f"document.getElementById('{start}').focus()")
            walk = [focus()]
            while walk[-1] != goal and len(walk) < 8:
                press(browser, "Tab", modifiers)
                walk.append(focus())
            check(walk[-1] == goal, f"Tab{' with Shift' if modifiers else ''} from {start}: {walk}")
            check(any(step.startswith("frame:") for step in walk),
                  f"Tab never enters the frame: {walk}")
            frame_state = browser.evaluate(f"{inside}.morvik.state()")
            check(frame_state["exit_code"] is None and frame_state["runs"] == 1,
                  f"walking with Tab ended or restarted the run: {walk}")
            print(f"  {'Shift+' if modifiers else ''}Tab: {' -> '.join(walk)}; the run goes on")
        # Into the frame again, and a key there ends the wait as ever.
        browser.evaluate("document.getElementById('before').focus()")
        press(browser, "Tab")
        check(focus().startswith("frame:"), f"Tab from before goes to {focus()}")
        press(browser, "KeyA")
        wait_until(browser, f"{inside}.morvik.state().exit_code === 0", "a in the frame to end it")
        print("  a in the frame ends the run")


def case_phone(browser, url, build):
    """On a phone (360x640) the credit stands as text large enough to read,
    whole on the screen."""
    browser.page("Emulation.setDeviceMetricsOverride", width=360, height=640,
                 deviceScaleFactor=1, mobile=True)
    browser.navigate("about:blank")
    browser.navigate(url)
    wait_until(browser, "window.morvik && window.morvik.state().retraces >= 2", "the picture")
    for kind in ("touchStart", "touchEnd"):
        points = [{"x": 180, "y": 320}] if kind == "touchStart" else []
        browser.page("Input.dispatchTouchEvent", type=kind, touchPoints=points)
    expect_credit(browser, "a tap")
    wait_until(browser, f"document.getElementById('said').textContent == {json.dumps(CREDIT)}",
               "the credit as text")
    # The text's own boxes, a box a line.
    lines = browser.evaluate("""(range => (range.selectNodeContents(
        document.getElementById('said')), Array.from(range.getClientRects(),
        r => [r.left, r.top, r.right, r.bottom])))(document.createRange())""")
    width, height = browser.evaluate("[innerWidth, innerHeight]")
    check(len(lines) == 1, f"the credit takes {len(lines)} lines")
    left, top, right, bottom = lines[0]
    letter = (right - left) / len(CREDIT)
    check(left >= 0 and top >= 0 and right <= width and bottom <= height,
          f"the credit is at {lines[0]} in a {width}x{height} viewport")
    check(letter >= 8 and bottom - top >= 16,
          f"the credit's letters are {letter:.1f} px wide, {bottom - top:.0f} px high")
    visible_text(browser, "said")
    print(f"  360x640: the credit as text, letters {letter:.1f} CSS px wide "
          f"(the text screen's {width / 80:.1f})")


def case_idle_cursor(browser, url, build):
    """On the credit screen, idle, only the cursor's lines are drawn anew."""
    open_page(browser, url)
    press(browser, "Space")
    expect_credit(browser, "Space")
    frames(browser, 2)
    browser.evaluate("""(() => { window.drawn = [];
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function(...args) {
            window.drawn.push(args.slice(1)); return put.apply(this, args); }; })()""")
    wait_until(browser, "window.drawn.length >= 4", "the cursor to blink four times")
    drawn = browser.evaluate("window.drawn")
    check(all(area == [0, 0, 0, 14, 8, 2] for area in drawn),
          f"idle, the canvas was drawn at {drawn}")
    print(f"  idle: {len(drawn)} draws, each the cursor's 8x2 pixels at row 1")


# Each case, and the browsers it runs in: in Firefox those that its engine
# could make differ.
CASES = [(case_picture, "chromium firefox"), (case_iframe, "chromium"),
         (case_capture, "chromium firefox"), (case_key, "chromium firefox"),
         (case_keys, "chromium firefox"), (case_repeat, "chromium"), (case_tap, "chromium"),
         (case_click, "chromium firefox"), (case_break, "chromium firefox"),
         (case_again, "chromium firefox"), (case_fullscreen, "chromium"),
         (case_arguments, "chromium firefox"), (case_static_host, "chromium"),
         (case_csp, "chromium firefox"), (case_accessibility, "chromium"),
         (case_live_region, "chromium firefox"), (case_reduced_motion, "chromium"),
         (case_steps, "chromium firefox"), (case_embedded, "chromium firefox"),
         (case_phone, "chromium"), (case_idle_cursor, "chromium firefox")]
BROWSERS = {"chromium": ("chromium", Chromium), "firefox": ("firefox-esr", Firefox)}


def main():
    build = os.path.abspath(sys.argv[1])
    browser_name = sys.argv[2]
    page = os.path.join(build, "morvik.html")
    program, browser_class = BROWSERS[browser_name]
    if not shutil.which(program):
        print(f"skipped: {program} is not installed")
        return 77
    if not os.path.exists(page):
        print("skipped: no morvik.html (emscripten is not installed)")
        return 77
    wanted = sys.argv[3:]
    url = f"file://{page}#draws={DRAWS}&time=21:30:00.00"
    with tempfile.TemporaryDirectory() as profile:
        browser = browser_class(profile)
        try:
            for case, browsers in CASES:
                name = case.__name__[len("case_"):]
                if browser_name not in browsers.split() or (wanted and name not in wanted):
                    continue
                print(name)
                case(browser, url, build)
        except Failure as failure:
            print(f"FAILED ({name}): {failure}", file=sys.stderr)
            return 1
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
