"""Clients of the board's web pages for scenario tests: the fixture page
set, headless chromium (webbrowser.py in the bench box), curl and raw HTTP
from the peers' side.

    root = webclient.board_root_with_pages()      # before the Bench starts
    with vmbench.Bench(BUILD, root=root) as b:
        webclient.wait_server(b)
        br = webclient.Browser(b, shots)          # chromium in the box
        br.get("/index.htm")
        status, header, body = webclient.raw_get(b, "/vars.htm")
"""

import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import vmbench

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "webpages")
BASE = "http://%s" % vmbench.BOARD_ADDR


def board_root_with_pages():
    """A new board root whose /home/http holds the fixture pages."""
    root = tempfile.mkdtemp(prefix="vmbench-web-")
    shutil.copytree(PAGES, os.path.join(root, "home", "http"))
    return root


def connect(bench, timeout=5):
    s = bench.peer_socket(type=socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect((vmbench.BOARD_ADDR, 80))
    except OSError:
        s.close()
        raise
    return s


def wait_server(bench, timeout=20):
    """Returns once the board's web server takes connections (the deadline
    moves on by the board's wait for a CPU)."""
    deadline = vmbench.Deadline(bench, timeout)
    while True:
        try:
            connect(bench, 1).close()
            return
        except OSError:
            if deadline.left() <= 0:
                raise
            time.sleep(0.1)


def exchange(bench, data, timeout=10):
    """Sends one request and reads the answer to the server's close, or what
    came of it by a deadline that moves on by the board's wait for a CPU
    (a login's key derivation runs at nice 19)."""
    s = connect(bench, timeout)
    try:
        s.sendall(data)
        out = b""
        deadline = vmbench.Deadline(bench, timeout)
        while True:
            left = deadline.left()
            if left <= 0:
                break
            s.settimeout(min(left, 1.0))
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                break
            if not chunk:
                break
            out += chunk
        return out
    finally:
        s.close()


def split(answer):
    """(status line, header dict with lower-case names, body) of an answer."""
    head, sep, body = answer.partition(b"\r\n\r\n")
    if not sep:
        return None, {}, b""
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        fields[k.strip().lower()] = v.strip()
    return lines[0], fields, body


def raw_get(bench, path, headers=""):
    return split(exchange(bench, ("GET %s HTTP/1.0\r\nHost: %s\r\n%s\r\n"
                                  % (path, vmbench.BOARD_ADDR, headers)).encode("latin-1")))


def curl(bench, args, timeout=60):
    """curl in the peers' namespace; its CompletedProcess (bytes)."""
    return bench.peer_run(["curl", "-s", "--max-time", "30"] + list(args), timeout=timeout, text=False)


class Browser:
    """Headless chromium inside the bench box; with no bench, on this host
    (where the bench forwards a loopback port to the board), at `base`."""

    def __init__(self, bench, shots_dir, base=BASE):
        self.bench = bench
        self.shots = shots_dir
        self.base = base
        # The browser's files, its profile and temporary files among them,
        # stay in one directory that close() removes.
        self.home = tempfile.mkdtemp(prefix="vmb-home-")
        env = dict(os.environ, HOME=self.home, TMPDIR=self.home)
        argv = [sys.executable, os.path.join(HERE, "webbrowser.py")]
        kw = dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                  env=env, text=True)
        try:
            self.proc = (bench.peer_popen(argv, **kw) if bench is not None
                         else subprocess.Popen(argv, start_new_session=True, **kw))
        except BaseException:
            shutil.rmtree(self.home, ignore_errors=True)
            raise
        try:
            ready = self._answer(60)
            if not ready.get("ready"):
                raise AssertionError("chromium did not start: %r" % ready)
        except BaseException:
            self.close()
            raise

    def _answer(self, timeout):
        # A step may wait for a page of the board, which a loaded machine
        # keeps from a CPU (it runs at nice 19): the deadline moves on by
        # that wait, and a board that no longer answers still fails it.
        deadline = vmbench.Deadline(self.bench, timeout)
        while True:
            left = deadline.left()
            if left <= 0:
                raise AssertionError("no answer from chromium in %d s" % timeout)
            r, _, _ = select.select([self.proc.stdout], [], [], min(left, 0.5))
            if r:
                break
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("chromium driver ended")
        return json.loads(line)

    def call(self, req, timeout=40):
        self.proc.stdin.write(json.dumps(req) + "\n")
        self.proc.stdin.flush()
        out = self._answer(timeout)
        if not out.get("ok"):
            raise AssertionError("browser %s: %s" % (req.get("op"), out.get("error")))
        return out

    def get(self, path):
        return self.call({"op": "get", "url": path if path.startswith("http") else self.base + path})

    def fill(self, id, text):
        self.call({"op": "fill", "id": id, "text": text})

    def file(self, id, path):
        self.call({"op": "file", "id": id, "path": path})

    def click(self, id):
        self.call({"op": "click", "id": id})

    def click_css(self, css):
        self.call({"op": "click_css", "css": css})

    def accept(self, timeout=10):
        """Answers the page's confirm dialog with OK."""
        self.call({"op": "accept", "timeout": timeout}, timeout + 20)

    def select(self, id, value):
        self.call({"op": "select", "id": id, "value": value})

    def wait(self, id, timeout=15, text=None):
        """Waits for an element of that id (after a redirect), or for a page
        that holds text; the page. The deadline moves on as _answer's does."""
        req = {"op": "find", "id": id}
        if text is not None:
            req["text"] = text
        if not vmbench.wait_until(self.bench, lambda: self.call(req)["found"], timeout):
            out = self.call({"op": "page"})
            raise AssertionError("no element %r on %s:\n%s" % (id, out["url"], out["source"][:2000]))
        return self.call({"op": "page"})

    def text(self, id):
        return self.call({"op": "text", "id": id})["text"]

    def cookies(self):
        return self.call({"op": "cookies"})["cookies"]

    def shot(self, name):
        self.call({"op": "shot", "path": os.path.join(self.shots, name + ".png")})

    def close(self):
        if self.proc.poll() is None:
            try:
                self.call({"op": "quit"}, 20)
            except (AssertionError, OSError, ValueError):
                pass
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except (OSError, ValueError):
                pass
        shutil.rmtree(self.home, ignore_errors=True)
