"""Headless Chromium driven over its DevTools protocol on a pipe (--remote-debugging-pipe: the
commands on descriptor 3, the answers on 4, each a JSON text ended by a NUL byte), and the page
served from this machine: what the web page's tests and its benchmark share.
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import web_serve  # noqa: E402


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def chromium_flags(profile):
    """A browser of its own: an empty profile, no network of its own, no GPU; the sandbox off
    only for root, where Chromium refuses to start with it."""
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={profile}", "--remote-debugging-pipe", "--window-size=640,480"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


class Browser:
    """Chromium with one page; `errors` collects the page's console errors and exceptions."""

    def __init__(self, site):
        self.chromium = shutil.which("chromium")
        check(self.chromium, "chromium is not on PATH (scripts/setup web installs it)")
        self.server = web_serve.serve(site)
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        self.profile = tempfile.mkdtemp(prefix="daybreak-chromium-")
        # The browser's descriptors 3 and 4, set by a shell from numbers above any it uses.
        to_browser, self.commands = os.pipe()
        self.answers, from_browser = os.pipe()
        ends = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser, from_browser)]
        for fd in (to_browser, from_browser):
            os.close(fd)
        self.proc = subprocess.Popen(
            ["bash", "-c", f'exec "$@" 3<&{ends[0]} 4>&{ends[1]} {ends[0]}<&- {ends[1]}>&-', "bash",
             self.chromium, *chromium_flags(self.profile), "about:blank"],
            pass_fds=ends, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        for fd in ends:
            os.close(fd)
        self.next_id = 0
        self.results = {}
        self.errors = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        target = self.call("Target.createTarget", url="about:blank", session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True,
                                 session=False)["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            self.call(f"{domain}.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=640, height=480,
                  deviceScaleFactor=1, mobile=False)

    def _read(self):
        pending = b""
        with os.fdopen(self.answers, "rb", buffering=0) as answers:
            while chunk := answers.read(1 << 16):
                pending += chunk
                *messages, pending = pending.split(b"\0")
                for message in messages:
                    self._take(json.loads(message))
        with self.lock:
            self.results[None] = "closed"
            self.lock.notify_all()

    def _take(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.exceptionThrown":
            self.errors.append(params["exceptionDetails"].get("text", "exception"))
        elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
            self.errors.append(" ".join(str(a.get("value", a.get("description")))
                                        for a in params["args"]))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.errors.append(params["entry"]["text"] + " " + params["entry"].get("url", ""))
        if "id" in message:
            with self.lock:
                self.results[message["id"]] = message
                self.lock.notify_all()

    def call(self, method, session=True, timeout=60, **params):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        with self.lock:
            check(self.lock.wait_for(lambda: ident in self.results or None in self.results,
                                     timeout), f"no answer to {method} in {timeout} s")
            check(ident in self.results, f"the browser ended during {method}")
            answer = self.results.pop(ident)
        check("error" not in answer, f"{method}: {answer.get('error')}")
        return answer["result"]

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression on the page (a promise's once it settles)."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True, timeout=timeout)
        check("exceptionDetails" not in result, f"{expression}: {result.get('exceptionDetails')}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30):
        """Waits until the expression is true on the page; its time in seconds."""
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            if self.evaluate(expression):
                return time.monotonic() - start
            time.sleep(0.02)
        raise Failure(f"not within {timeout} s: {expression}")

    def open(self, path=""):
        self.call("Page.navigate", url=self.url + path)

    def press(self, key="x", code="KeyX"):
        """A real key press, through the browser's input as a user's."""
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                      text=key if kind == "keyDown" and len(key) == 1 else "")

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=10)
        except Failure:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.commands)
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.profile, ignore_errors=True)


def decode(text):
    return base64.b64decode(text)
