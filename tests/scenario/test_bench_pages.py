"""`make run` as an operator on the host sees it: the bench installs its page
set on the root's first run and forwards loopback ports to the board's web
server and maintenance line; headless chromium on the host logs in, reads
the index, changes the LAN link, uploads a greeting, finds it in the list,
downloads it again and logs out."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import http.client
import urllib.request

import vmbench
import webclient

import bench as _bench

BUILD = vmbench.build_arg()
SHOTS = os.path.join(BUILD, "screenshots", "test_bench_pages")
BENCH = os.path.join(os.path.dirname(os.path.abspath(_bench.__file__)), "bench.py")
PASSWORD = "bench-pw"


def wait_for(pred, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def shown(br, id):
    """The element's text, or None while the browser is between pages."""
    try:
        return br.text(id)
    except AssertionError:
        return None


class Launcher:
    """scripts/bench.py as `make run` starts it, its messages collected."""

    def __init__(self, root):
        self.said = []
        self.cond = threading.Condition()
        self.console = open(os.path.join(root, "console.out"), "wb")
        self.proc = subprocess.Popen([sys.executable, BENCH, "--build", BUILD, "--root", root,
                                      "--web-port", "0", "--telnet-port", "0"],
                                     stdin=subprocess.DEVNULL, stdout=self.console,
                                     stderr=subprocess.PIPE, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stderr:
            with self.cond:
                self.said.append(line.decode(errors="replace").strip())
                self.cond.notify_all()

    def wait_said(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.said:
                    m = re.search(pattern, line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("bench never said %r:\n%s" % (pattern, "\n".join(self.said)))
                self.cond.wait(min(left, 0.5))

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        self.console.close()
        self.proc.stderr.close()


def http_get(url, timeout=5, cookies=None):
    req = urllib.request.Request(url)
    if cookies:
        req.add_header("Cookie", "; ".join("%s=%s" % kv for kv in cookies.items()))
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return r.status, r.read()


def login(port, password):
    """The session cookie that the right password's redirect sets."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    body = ".PASSWORD=%s&.REDIRECT=index.htm" % password
    c.request("POST", "/password.htm", body,
              {"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    r.read()
    c.close()
    cookie = r.getheader("Set-Cookie", "")
    name, _, value = cookie.split(";")[0].partition("=")
    return {name.strip(): value.strip()} if value else {}


class PageInstall(unittest.TestCase):

    def test_installed_once_then_left_alone(self):
        root = tempfile.mkdtemp(prefix="vmb-pages-")
        self.addCleanup(shutil.rmtree, root, True)
        _bench.make_root(root)
        self.assertTrue(_bench.install_pages(root, _bench.PAGES_DIR))
        http = os.path.join(root, "home", "http")
        shipped = sorted(os.listdir(_bench.PAGES_DIR))
        self.assertEqual(sorted(os.listdir(http)), shipped)
        for name in ("password.htm", "index.htm", "lanset.htm", "lldp_conf.htm", "mail.htm",
                     "greeting.htm", "log.htm", "upsuccess_no_reset.htm", "style.css"):
            self.assertIn(name, shipped)
        # What the operator (or an uploaded pack) made of them stays.
        with open(os.path.join(http, "index.htm"), "w") as f:
            f.write("mine")
        os.unlink(os.path.join(http, "mail.htm"))
        self.assertFalse(_bench.install_pages(root, _bench.PAGES_DIR))
        with open(os.path.join(http, "index.htm")) as f:
            self.assertEqual(f.read(), "mine")
        self.assertFalse(os.path.exists(os.path.join(http, "mail.htm")))

    def test_fault_log_template_fits_the_server(self):
        # A printf template of at most 2,047 bytes taking a number and three words.
        with open(os.path.join(_bench.PAGES_DIR, "log.htm"), "rb") as f:
            log = f.read()
        self.assertLess(len(log), 2048)
        self.assertEqual(re.findall(rb"%[^%]", log.replace(b"%%", b"")), [b"%d", b"%s", b"%s", b"%s"])


class HostPages(unittest.TestCase):

    def setUp(self):
        self.root = vmbench.store_root([("$PWVAL", "%d" % vmbench.crc16(PASSWORD.encode()))],
                                       prefix="vmb-run-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.tmp = tempfile.mkdtemp(prefix="vmb-run-files-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.bench = Launcher(self.root)
        self.addCleanup(self.bench.stop)
        self.web = int(self.bench.wait_said(r"^bench: web: http://127\.0\.0\.1:(\d+)/$").group(1))
        self.line = int(self.bench.wait_said(r"^bench: maintenance line: telnet 127\.0\.0\.1 (\d+)$")
                        .group(1))
        self.base = "http://127.0.0.1:%d" % self.web

        def answered():
            try:
                return http_get(self.base + "/style.css", 2)[0] == 200
            except OSError:
                return False
        wait_for(answered, 40, "the board's web server through the forwarded port")

    def test_operator_session_in_a_browser(self):
        br = webclient.Browser(None, SHOTS, base=self.base)
        self.addCleanup(br.close)
        # With a password set, the index asks for it first.
        br.get("/index.htm")
        br.wait("pwpage")
        br.shot("password")
        br.fill("password", PASSWORD)
        br.click("login")
        br.wait("statuspage")
        self.assertTrue(br.text("SWREVISION").startswith("6.0"), br.text("SWREVISION"))
        self.assertEqual(br.text("IF0IPADDRESS"), _bench.BOARD_ADDR)
        self.assertRegex(br.text("BDISSUE"), r"^\d+$")
        br.shot("index")

        br.get("/lanset.htm")
        br.wait("lanpage")
        br.select("autonego", "DISABLED")
        br.select("speed", "10MBPS")
        br.select("mode", "HALF")
        br.click("apply")
        wait_for(lambda: shown(br, "now") == "DISABLED 10MBPS HALF", 15, "the new link setting on the page")
        br.shot("lanset")

        tone = os.path.join(self.tmp, "15.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-e", "mu-law", "-b", "8", tone,
                        "synth", "1", "sine", "440"], check=True)
        br.get("/greeting.htm")
        br.wait("greetpage")
        br.select("type", "43")
        br.file("file", tone)
        br.click("send")
        out = br.wait("done", 30)
        self.assertIn("upsuccess_no_reset.htm", out["url"])
        listing = br.get("/sg_ind_down.htm")["source"]
        self.assertIn('href="3_15.wav"', listing)
        br.shot("greeting-list")

        # The forwarded connections come from one bench address: with the
        # browser's session cookie this download passes the login too.
        status, wav = http_get(self.base + "/3_15.wav", 10, br.cookies())
        self.assertEqual(status, 200)
        samples = subprocess.run(["sox", tone, "-t", "raw", "-e", "mu-law", "-b", "8", "-"],
                                 capture_output=True, check=True).stdout
        self.assertEqual(wav[:4], b"RIFF", wav[:300])
        self.assertEqual(wav[58:], samples)

        br.get("/logout.htm")
        br.wait("pwpage")
        br.get("/lanset.htm")
        br.wait("pwpage")

    def test_every_page_arrives_whole(self):
        # Each page's variables fit the server's growth reserve: the page
        # arrives to its end with every variable filled, then the filler.
        shipped = [n for n in sorted(os.listdir(_bench.PAGES_DIR))
                   if n.endswith(".htm") and n not in ("log.htm", "password.htm")]
        cookies = login(self.web, PASSWORD)
        self.assertTrue(cookies, "no session cookie for the right password")
        for name in shipped:
            status, body = http_get(self.base + "/" + name, cookies=cookies)
            self.assertEqual(status, 200, name)
            page = body.rstrip(b"\r")
            self.assertNotIn(b'id="pwpage"', page, name)
            self.assertTrue(page.endswith(b"</html>\n"), (name, page[-80:]))
            self.assertNotIn(b"$$", page, name)
        # A page announces its size and the 512 bytes its variables may add.
        with open(os.path.join(_bench.PAGES_DIR, "password.htm"), "rb") as f:
            size = len(f.read())
        status, body = http_get(self.base + "/password.htm")
        self.assertEqual(len(body), size + 512)

    def test_maintenance_line_through_the_forwarded_port(self):
        s = socket.create_connection(("127.0.0.1", self.line), timeout=10)
        self.addCleanup(s.close)
        got = b""
        deadline = time.monotonic() + 20
        while b"TCP_PASS : " not in got:
            self.assertLess(time.monotonic(), deadline, "no password prompt: %r" % got)
            data = s.recv(4096)
            self.assertTrue(data, "the line closed: %r" % got)
            got += data


if __name__ == "__main__":
    vmbench.run_tests()
