"""The management pages on the bench, as the administrator's browser and
curl see them: page variables, exact lengths, the password, the login
window and its cookie, forms, a page of another origin, uploads, and
requests that try to reach files outside /home/http."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import vmbench
import webclient

BUILD = vmbench.build_arg()
SHOTS = os.path.join(BUILD, "screenshots", "test_web_pages")
AUTH_WINDOW_S = 3


def crc16(text):
    return vmbench.crc16(text.encode())


def snapshot(root):
    """Digest of every file of the board root outside /home/http, the
    settings store and the bench's device state."""
    out = {}
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        if rel.startswith(("home/http", "var", "dev", "proc")):
            dirs[:] = []
            continue
        for f in files:
            # The settings store is the board's own to write while it starts.
            if rel == "home" and f in ("config1", "config2"):
                continue
            p = os.path.join(d, f)
            if os.path.islink(p) or not os.path.isfile(p):
                continue
            with open(p, "rb") as fh:
                out[os.path.join(rel, f)] = hashlib.sha256(fh.read()).hexdigest()
    return out


class WebPages(unittest.TestCase):

    def setUp(self):
        self.root = webclient.board_root_with_pages()
        self.bench = vmbench.Bench(BUILD, root=self.root,
                                   env={"VMB_HTTP_AUTH_S": str(AUTH_WINDOW_S)})
        self.bench.start()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(self.bench.stop)
        webclient.wait_server(self.bench)
        self.browser = None

    def open_browser(self):
        self.browser = webclient.Browser(self.bench, SHOTS)
        self.addCleanup(self.browser.close)
        return self.browser

    def test_pages_show_their_values_with_exact_lengths(self):
        br = self.open_browser()
        br.get("/")
        br.wait("rev")
        self.assertRegex(br.text("rev"), r"^Software: 6\.0Be - \d\d:\d\d:\d\d, \w{3} +\d+ \d{4}$")
        self.assertEqual(br.text("pw"), "Password set: []")
        br.shot("index")
        br.get("/vars.htm")
        br.wait("SWREVISION")
        self.assertTrue(br.text("SWREVISION").startswith("6.0Be - "))
        self.assertEqual(br.text("IF0CONNSTATUS"), "Up")
        self.assertEqual(br.text("UNKNOWN"), "[]")
        self.assertNotEqual(br.text("CFGPARAMNAME1"), "")
        self.assertNotIn("$$", br.get("/vars.htm")["source"])
        br.shot("vars")
        for page in ("settings.htm", "upload.htm", "setpw.htm", "password.htm",
                     "upsuccess.htm", "upsuccess_no_reset.htm"):
            out = br.get("/" + page)
            self.assertNotIn("$$", out["source"], page)
            br.shot(page.replace(".htm", ""))
        # Every page and file carries exactly its Content-length, filler included.
        for name in sorted(os.listdir(webclient.PAGES)):
            status, head, body = webclient.raw_get(self.bench, "/" + name)
            self.assertEqual(status, "HTTP/1.0 200 OK", name)
            self.assertEqual(int(head["content-length"]), len(body), name)
            with open(os.path.join(webclient.PAGES, name), "rb") as f:
                src = f.read()
            if name == "log.htm":
                continue        # a template, filled before it is sent
            if name.endswith(".htm"):
                self.assertEqual(len(body), len(src) + 512, name)
                self.assertEqual(head["content-type"], "text/html")
            else:
                self.assertEqual(body, src, name)

    def browse_logged_in(self, br, path, element, since):
        """Opens a page behind the login, whose last use came after since.
        A browser on a loaded machine may take longer than the window
        between two steps: a password page after at least the window is the
        board's right, and the browser logs in again; one sooner is a fault."""
        def found(id):
            return br.call({"op": "find", "id": id})["found"]
        for _ in range(5):
            br.get(path)
            got = time.monotonic()
            self.assertTrue(vmbench.wait_until(self.bench, lambda: found(element) or found("pwpage"), 15),
                            "neither %s nor the password page" % element)
            if found(element):
                return
            gap = got - since
            self.assertGreaterEqual(gap, AUTH_WINDOW_S, "the window closed after at most %.2f s" % gap)
            br.fill("password", "s3cret")
            since = time.monotonic()
            br.click("login")
            br.wait("rev")
        self.fail("the browser was kept past the window every time")

    def test_password_login_window_and_cookie(self):
        br = self.open_browser()
        br.get("/setpw.htm")
        br.fill("newpassword", "s3cret")
        br.click("set")
        # Authentication is on now, and this browser is not logged in.
        br.wait("pwpage")
        br.shot("password-set")
        stored = vmbench.settings(self.bench).get("$PWVAL", "")
        self.assertRegex(stored, r"^pbkdf2\$10000\$[0-9a-f]{32}\$[0-9a-f]{48}$")
        # Images and style sheets pass without a login, pages do not.
        _, _, body = webclient.raw_get(self.bench, "/logo.gif")
        with open(os.path.join(webclient.PAGES, "logo.gif"), "rb") as f:
            self.assertEqual(body, f.read())
        self.assertIn(b"Enter the password", webclient.raw_get(self.bench, "/vars.htm")[2])

        br.fill("password", "wrong")
        br.click("login")
        br.wait("pwpage")
        br.shot("login-wrong")

        br.fill("password", "s3cret")
        clicked = time.monotonic()
        br.click("login")
        br.wait("rev")
        br.shot("login-right")
        self.assertEqual(br.text("pw"), "Password set: [Y]")
        self.browse_logged_in(br, "/vars.htm", "SWREVISION", clicked)
        # The same address without the browser's cookie is a stranger.
        same = webclient.curl(self.bench, ["http://%s/vars.htm" % vmbench.BOARD_ADDR])
        self.assertIn(b"Enter the password", same.stdout)
        forged = webclient.curl(self.bench, ["-H", "Cookie: webauth=" + "0" * 32,
                                             "http://%s/vars.htm" % vmbench.BOARD_ADDR])
        self.assertIn(b"Enter the password", forged.stdout)
        # Use keeps the window open; silence past it brings the password
        # page. The pauses are timed on this side, from the answers: a
        # browser on a loaded machine takes seconds between its steps. The
        # board's own gap between two uses lies between the first's answer
        # and the next one's sending, and the first's sending and the next
        # one's answer; only a closed window whose upper bound was shorter
        # than the window is a fault. A starved board may close it rightly:
        # then the test logs in again.
        login = ".PASSWORD=s3cret&.REDIRECT=index.htm"

        def log_in():
            sent = time.monotonic()
            status, head, _ = webclient.split(webclient.exchange(self.bench, (
                "POST /password.htm HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: %d\r\n\r\n%s" % (len(login), login)).encode()))
            cookie = "Cookie: %s\r\n" % head.get("set-cookie", "").split(";")[0]
            self.assertIn("webauth=", cookie, (status, head))
            return cookie, sent, time.monotonic()

        cookie, sent, answered = log_in()
        kept = 0
        for _ in range(12):
            if kept == 3:
                break
            time.sleep(max(0.0, AUTH_WINDOW_S - 1.5 - (time.monotonic() - answered)))
            before = sent
            sent = time.monotonic()
            body = webclient.raw_get(self.bench, "/vars.htm", cookie)[2]
            answered = time.monotonic()
            if b'id="SWREVISION"' in body:
                kept += 1
                continue
            self.assertIn(b"Enter the password", body)
            self.assertGreaterEqual(answered - before, AUTH_WINDOW_S,
                                    "the window closed after at most %.2f s" % (answered - before))
            cookie, sent, answered = log_in()
        self.assertEqual(kept, 3, "the board was kept from a processor past the window every time")
        time.sleep(AUTH_WINDOW_S + 1.5)
        self.assertIn(b"Enter the password", webclient.raw_get(self.bench, "/vars.htm", cookie)[2])
        br.get("/vars.htm")
        br.wait("pwpage")
        br.shot("window-ended")
        # Log in again, then log out.
        br.fill("password", "s3cret")
        br.click("login")
        br.wait("rev")
        br.get("/logout.htm")
        br.wait("pwpage")
        br.get("/index.htm")
        br.wait("pwpage")

    def test_forms_and_a_page_of_another_origin(self):
        br = self.open_browser()
        br.get("/settings.htm")
        br.fill("webtest", "from the form")
        br.click("save")
        br.wait("WEBTEST")
        self.assertEqual(br.text("WEBTEST"), "from the form")
        br.shot("settings-saved")
        self.assertEqual(vmbench.settings(self.bench).get("WEBTEST"), "from the form")

        # A page on another host posts to the board as the browser visits it.
        site = tempfile.mkdtemp(prefix="vmb-site-")
        self.addCleanup(shutil.rmtree, site, True)
        with open(os.path.join(site, "evil.htm"), "w") as f:
            f.write('<html><body onload="document.forms[0].submit()">'
                    '<form method="post" action="http://%s/settings.htm">'
                    '<input name="WEBTEST" value="changed by a stranger">'
                    '<input name="REDIRECT" value="vars.htm"></form></body></html>'
                    % vmbench.BOARD_ADDR)
        server = self.bench.peer_popen(["/usr/bin/python3", "-m", "http.server", "8080", "--bind",
                                        vmbench.GATEWAY_ADDR, "--directory", site],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(server.kill)
        deadline = time.monotonic() + 10
        while True:
            r = webclient.curl(self.bench, ["-o", "/dev/null", "-w", "%{http_code}",
                                            "http://%s:8080/evil.htm" % vmbench.GATEWAY_ADDR])
            if r.stdout == b"200" or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        br.get("http://%s:8080/evil.htm" % vmbench.GATEWAY_ADDR)
        br.wait("pwpage")
        br.shot("foreign-origin")
        self.assertEqual(vmbench.settings(self.bench).get("WEBTEST"), "from the form")

    def test_upload_in_the_browser(self):
        br = self.open_browser()
        data = os.urandom(300000)
        tmp = tempfile.mkdtemp(prefix="vmb-up-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "ab72Kx.rom")
        with open(path, "wb") as f:
            f.write(data)
        br.get("/upload.htm")
        br.file("file", path)
        br.click("send")
        # This build installs nothing yet: the upload ends on the failure page.
        out = br.wait("done", timeout=20, text="File Upload Fail !!")
        self.assertIn("File Upload Fail !!", out["source"])
        br.shot("upload-failed")
        self.assertFalse(os.path.exists(os.path.join(self.root, "home", "http", "ab72Kx.rom")))

    def test_requests_reach_no_file_outside_the_pages(self):
        os.makedirs(os.path.join(self.root, "etc"), exist_ok=True)
        with open(os.path.join(self.root, "etc", "autoload"), "w") as f:
            f.write("2\n")
        for name in ("_main_app1.rom", "_main_app2.rom"):
            with open(os.path.join(self.root, "home", name), "wb") as f:
                f.write(name.encode() * 100)
        with open(os.path.join(self.root, "home", "http", "_main_app2.rom"), "wb") as f:
            f.write(b"slot two")
        before = snapshot(self.root)
        url = "http://%s" % vmbench.BOARD_ADDR
        for path in ("/_main_app2.rom", "/../etc/autoload", "/../../etc/autoload", "/..%2fetc/autoload",
                     "/%2e%2e/etc/autoload", "/../home/config1", "/.\\..\\etc\\autoload"):
            r = webclient.curl(self.bench, ["--path-as-is", "-o", "-", url + path])
            self.assertNotIn(b"2\n", r.stdout[-2:], path)
        payload = os.path.join(self.root, "payload")
        with open(payload, "w") as f:
            f.write("1\n")
        for name in ("../../etc/autoload", "..\\..\\etc\\autoload", "/etc/autoload", "..", ".autoload"):
            webclient.curl(self.bench, ["-F", "ORZPT_UPLOAD=0",
                                        "-F", "uploadfile=@/dev/stdin;filename=%s" % name,
                                        url + "/upload.htm"])
        os.remove(payload)
        self.assertEqual(snapshot(self.root), before)
        with open(os.path.join(self.root, "home", "http", "_main_app2.rom"), "rb") as f:
            self.assertEqual(f.read(), b"slot two")


if __name__ == "__main__":
    vmbench.run_tests()
