"""What the library's browser tests share: the real report_library as a child
process, Debian's chromium (headless) spoken to over the DevTools protocol on a
pipe (--remote-debugging-pipe; nothing to download), bounded waits, screenshots,
and the checks and verdict of a test.
"""
import argparse
import base64
import json
import os
import queue
import shutil
import subprocess
import threading
import time
import urllib.request
import uuid

PAGE = "/Playtester1_HLClient_Entry.ASP"
USER, PASSWORD = "lead", "correct horse"
WAIT = 20.0  # seconds any one expected thing may take
OTHER_NAME = "reports.studio.test"  # resolves to 127.0.0.1 in this browser only

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class Library:
    """report_library as a child process on a free port; `options` are more of
    its command line (such as "--map-images", a folder)."""

    def __init__(self, exe, folder, users=None, options=()):
        args = [exe, "--db", os.path.join(folder, "library.db"), "--port", "0"]
        if users:
            args += ["--users", users]
        args += list(options)
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()  # "listening on 127.0.0.1:PORT"
        if not line.startswith("listening on "):
            raise RuntimeError("library did not start: " + line)
        self.port = int(line.rsplit(":", 1)[1])
        self.base = "http://127.0.0.1:%d" % self.port

    def store(self, last, first, email, report, code_page=None):
        """Stores as a gateway does; `code_page` is the PC's ANSI code page it names."""
        guid = "{%s}" % str(uuid.uuid4()).upper()
        target = "%s?VerifyKey=%s&vLastName=%s&vFirstName=%s&vEmailAddress=%s&%s" % (
            PAGE, guid, last, first, email, report)
        headers = {"X-Ansi-Code-Page": str(code_page)} if code_page else {}
        request = urllib.request.Request(self.base + target, headers=headers)
        with urllib.request.urlopen(request, timeout=WAIT) as answer:
            assert b"!true!" in answer.read()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT)


class Browser:
    """chromium, headless, spoken to over --remote-debugging-pipe (fd 3 in, fd 4 out)."""

    def __init__(self, profile, downloads):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def pipes_as_3_and_4():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(
            [shutil.which("chromium") or "/usr/bin/chromium", "--headless=new", "--no-sandbox",
             "--remote-debugging-pipe", "--user-data-dir=" + profile, "--window-size=1280,960",
             "--no-first-run", "--disable-gpu", "--disable-dev-shm-usage",
             "--host-resolver-rules=MAP %s 127.0.0.1" % OTHER_NAME, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=False,
            preexec_fn=pipes_as_3_and_4)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.write_lock = threading.Lock()
        # How a sign-in is answered: None cancels it (the page then shows the 401).
        self.credentials = None
        self.answers = {}
        self.events = queue.Queue()
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.downloads = downloads

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                return
            pending += chunk
            while b"\0" in pending:
                message, pending = pending.split(b"\0", 1)
                data = json.loads(message)
                if "id" in data:
                    with self.lock:
                        self.answers[data["id"]] = data
                        self.lock.notify_all()
                elif data["method"] in ("Fetch.requestPaused", "Fetch.authRequired"):
                    self._let_through(data)
                elif data["method"] == "Target.attachedToTarget" and \
                        data["params"].get("waitingForDebugger"):
                    # A window opened by a page: it signs in like its opener, then loads.
                    session = data["params"]["sessionId"]
                    self._send("Fetch.enable", {"handleAuthRequests": True}, session)
                    self._send("Runtime.runIfWaitingForDebugger", {}, session)
                else:
                    self.events.put(data)

    def _let_through(self, event):
        """Requests paused by Fetch go on; a sign-in gets `credentials`. Never waits."""
        params = {"requestId": event["params"]["requestId"]}
        if event["method"] == "Fetch.requestPaused":
            self._send("Fetch.continueRequest", params, event.get("sessionId"))
            return
        if self.credentials:
            params["authChallengeResponse"] = {"response": "ProvideCredentials",
                                               "username": self.credentials[0],
                                               "password": self.credentials[1]}
        else:
            params["authChallengeResponse"] = {"response": "CancelAuth"}
        self._send("Fetch.continueWithAuth", params, event.get("sessionId"))

    def _send(self, method, params, session):
        with self.write_lock:
            self.next_id += 1
            message = {"id": self.next_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            os.write(self.to_browser, json.dumps(message).encode() + b"\0")
            return self.next_id

    def call(self, method, params=None, session=None):
        sent = self._send(method, params, session)
        deadline = time.monotonic() + WAIT
        with self.lock:
            while sent not in self.answers:
                if not self.lock.wait(timeout=max(0, deadline - time.monotonic())):
                    raise TimeoutError(method)
            answer = self.answers.pop(sent)
        if "error" in answer:
            raise RuntimeError("%s: %s" % (method, answer["error"]))
        return answer.get("result", {})

    def wait_event(self, accept, what):
        """The first event (method, params) that `accept` takes, within WAIT seconds."""
        deadline = time.monotonic() + WAIT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(what)
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                raise TimeoutError(what)
            result = accept(event)
            if result:
                return result

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Tab:
    """One page target, attached with a session of its own."""

    def __init__(self, browser, target_id):
        self.browser = browser
        self.target_id = target_id
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target_id, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime"):
            self.call(domain + ".enable")

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def event(self, method, accept=lambda params: True):
        def take(event):
            if event.get("sessionId") == self.session and event["method"] == method:
                return accept(event["params"]) and event["params"]
            return None
        return self.browser.wait_event(take, method)

    def navigate(self, url):
        """Goes to `url` and waits for its load; the HTTP status of the document."""
        self.call("Page.navigate", {"url": url})
        response = self.event("Network.responseReceived",
                              lambda p: p["type"] == "Document")["response"]
        self.event("Page.loadEventFired")
        return response["status"]

    def evaluate(self, expression):
        # As a click would: window.open outside a user's gesture is a blocked pop-up.
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True, "userGesture": True})
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))
        print("     screenshot " + path, flush=True)


def wait_until(read, done, what):
    """Reads again, ten times a second, until `done` takes what `read` gives; WAIT at most."""
    deadline = time.monotonic() + WAIT
    while True:
        value = read()
        if done(value):
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.1)


def add_user(exe, users, name, password):
    """Adds a user to the users file with report_library --add-user, as a studio does."""
    added = subprocess.run([exe, "--add-user", name, "--users", users], input=password + "\n",
                           text=True, capture_output=True, timeout=120)
    return check(added.returncode == 0, "report_library --add-user %s writes the users file" % name)


def first_tab(browser):
    """The browser's first page, attached; the windows its pages open are attached
    too, and every sign-in is answered with `browser.credentials`."""
    browser.call("Target.setDiscoverTargets", {"discover": True})
    browser.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                          "flatten": True})
    page = next(t for t in browser.call("Target.getTargets")["targetInfos"]
                if t["type"] == "page")
    tab = Tab(browser, page["targetId"])
    tab.call("Fetch.enable", {"handleAuthRequests": True})
    return tab


def test_main(run, name):
    """Runs `run` with the command line "--library EXE --artefacts DIR" and says
    whether the test `name` passed; the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    try:
        run(args)
    except Exception as error:  # a timeout or a broken step fails the test, with its name
        failures.append("%s: %s" % (type(error).__name__, error))
        print("FAIL " + failures[-1], flush=True)
    print(name + ": " + ("passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0
