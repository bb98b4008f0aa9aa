"""An operator at the serial console: the board on the bench runs in a
terminal (tmux), keys are typed as a person types them (arrows too) and the
screen is read back. Byte-exact output is checked on the console stream of
the bench harness."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "scripts", "bench.py")
PASSWORD = "maint"
PROMPT = "\n\rmain> "


def onlcr(text):
    """Text as it arrives from the serial line, which turns LF into CR LF."""
    return text.replace("\n", "\r\n")


class Terminal:
    """`scripts/bench.py` (what `make run` starts) in a tmux window."""

    def __init__(self, build, env=None):
        self.root = tempfile.mkdtemp(prefix="vmb-tmux-")
        self.sock = "vmb-console-%d-%d" % (os.getpid(), id(self))
        conf = os.path.join(self.root, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g history-limit 50000\nset -g status off\n")
        argv = ["/usr/bin/python3", BENCH, "--build", build, "--root", os.path.join(self.root, "board")]
        for k, v in (env or {}).items():
            argv += ["--env", "%s=%s" % (k, v)]
        self._tmux("-f", conf, "new-session", "-d", "-x", "150", "-y", "50", shlex.join(argv))

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock] + list(args), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def type(self, text):
        self._tmux("send-keys", "-t", "0", "-l", text)

    def key(self, *names):
        self._tmux("send-keys", "-t", "0", *names)

    def screen(self):
        """The whole screen with its history, wrapped lines joined."""
        return self._tmux("capture-pane", "-p", "-J", "-S", "-50000", "-t", "0")

    def cursor_line(self):
        y = int(self._tmux("display", "-p", "-t", "0", "#{cursor_y}").strip())
        lines = self._tmux("capture-pane", "-p", "-t", "0").split("\n")
        return lines[y].rstrip() if y < len(lines) else ""

    def count(self, text):
        return self.screen().count(text)

    def wait(self, pred, timeout=10, what="a screen"):
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if pred(s):
                return s
            if time.monotonic() > deadline:
                raise AssertionError("no %s on:\n%s" % (what, s[-3000:]))
            time.sleep(0.05)

    def wait_count(self, text, n, timeout=10):
        return self.wait(lambda s: s.count(text) >= n, timeout, "%d x %r" % (n, text))

    def wait_cursor(self, text, timeout=5):
        deadline = time.monotonic() + timeout
        while self.cursor_line() != text:
            if time.monotonic() > deadline:
                raise AssertionError("cursor line %r, not %r" % (self.cursor_line(), text))
            time.sleep(0.05)

    def close(self):
        self.key("C-c")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if subprocess.run(["tmux", "-L", self.sock, "has-session"], stderr=subprocess.DEVNULL).returncode:
                break
            time.sleep(0.1)
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class ConsoleAtTheTerminal(unittest.TestCase):

    def booted(self, t):
        """Waits for the last line of the start-up; then the screen is the
        operator's."""
        t.wait_count(" Board Issue     :", 1, timeout=30)

    def quiet(self, t):
        """Switches the call-server trace off, whose lines would come between
        the operator's."""
        t.type("bt")
        t.key("Enter")
        s = t.wait(lambda s: "cmd/evt trace" in s, what="the trace switch")
        if "cmd/evt trace enabled" in s[s.rindex("cmd/evt trace") - 1:]:
            t.type("bt")
            t.key("Enter")
            t.wait(lambda s: "cmd/evt trace disabled" in s, what="the trace off")
        t.wait_cursor("main>")

    def login(self, t):
        n = t.count("ENTER PASSWORD: ")
        t.type("a")
        t.wait_count("ENTER PASSWORD: ", n + 1, timeout=20)
        t.type(PASSWORD)
        t.key("Enter")
        t.wait_cursor("main>")

    def test_login_history_and_leaving(self):
        with Terminal(BUILD) as t:
            self.booted(t)
            t.type(" ")
            s = t.wait_count("ENTER PASSWORD: ", 1, timeout=20)
            self.assertRegex(s, r"RUMO rev: 6\.0Be, 18 DEC 2012\nDATE: \d\d/\d\d/\d\d\nTIME: \d\d:\d\d:\d\d\n")
            # A wrong password: one '*' per letter, a blank as a blank, asked again.
            t.type("ab cd")
            t.wait_cursor("ENTER PASSWORD: ** **")
            t.key("Enter")
            t.wait_count("ENTER PASSWORD: ", 2)
            t.type(PASSWORD.upper())
            t.key("Enter")
            t.wait_cursor("main>")
            s = t.screen()
            self.assertNotIn(PASSWORD, s.lower().replace("maintenance", ""))
            self.quiet(t)

            # help: the menu with the switches.
            t.type("help")
            t.key("Enter")
            s = t.wait(lambda s: "exit(or x)" in s, what="the help")
            self.assertRegex(s, r"bt +- board trace  : [YN]")
            lines = [l for l in s.split("\n") if l.strip()]
            first = max(i for i, l in enumerate(lines) if "- display versions" in l)
            last = max(i for i, l in enumerate(lines) if "- exit monitor mode" in l)
            self.assertEqual(last - first + 1, 23)
            t.wait_cursor("main>")

            # Three more commands; up walks from the newest to the oldest
            # ("bt" and "help" typed before), then shows an empty line.
            for cmd in ("msg 1", "msg 2", "msg 3"):
                t.type(cmd)
                t.key("Enter")
                t.wait_cursor("main>")
            for want in ("main> msg 3", "main> msg 2", "main> msg 1", "main> help", "main> bt", "main>"):
                t.key("Up")
                t.wait_cursor(want)
            # Up, up, down: newest, older, newest.
            for key, want in (("Up", "main> msg 3"), ("Up", "main> msg 2"), ("Down", "main> msg 3")):
                t.key(key)
                t.wait_cursor(want)
            t.key("Enter")
            t.wait_cursor("main>")
            # The repeated line was stored once.
            t.key("Up")
            t.wait_cursor("main> msg 3")
            t.key("Up")
            t.wait_cursor("main> msg 2")
            # The Backspace of the console is BS (Ctrl-H); DEL is a character.
            t.key("C-h", "C-h", "C-h", "C-h", "C-h")
            t.wait_cursor("main>")

            # "reg" with no word prints nothing, not even the prompt.
            t.type("reg")
            t.key("Enter")
            time.sleep(0.5)
            self.assertEqual(t.cursor_line(), "")
            t.type("x")
            t.key("Enter")
            s = t.wait_count("Tovra System, RUMO Maintenance Utility", 2)
            self.assertRegex(s, r"Tovra System, RUMO Maintenance Utility\n- \d\d:\d\d:\d\d, \w+ +\d+ \d{4}")

            # The lines survive the logout.
            self.login(t)
            for want in ("main> x", "main> reg", "main> msg 3"):
                t.key("Up")
                t.wait_cursor(want)

    def test_idle_limit_across_the_tick_wrap(self):
        # Three seconds of idle time; the tick count wraps a second in.
        env = {"VMB_CONSOLE_IDLE": "300", "VMB_CONSOLE_TICK_START": str(2 ** 32 - 100)}
        with Terminal(BUILD, env) as t:
            self.booted(t)
            self.login(t)
            started = time.monotonic()
            t.wait_count("Tovra System, RUMO Maintenance Utility", 2, timeout=15)
            self.assertGreater(time.monotonic() - started, 2.5)
            # The password prompt has the same limit, and typing restarts it.
            n = t.count("ENTER PASSWORD: ")
            t.type("a")
            t.wait_count("ENTER PASSWORD: ", n + 1)
            for _ in range(3):
                time.sleep(1.5)
                t.type("m")
            started = time.monotonic()
            t.wait_cursor("", timeout=10)
            self.assertGreater(time.monotonic() - started, 2.5)
            self.login(t)


class ConsoleBytes(unittest.TestCase):

    def login(self, b):
        m = b.mark()
        b.type("\r")
        b.wait_console("ENTER PASSWORD: ", since=m, timeout=20)
        m = b.mark()
        b.type(PASSWORD + "\r")
        b.wait_console(onlcr("*****\n\r\r\n" + PROMPT), since=m)

    def test_bad_input_and_stored_switch(self):
        root = tempfile.mkdtemp(prefix="vmb-console-")
        self.addCleanup(shutil.rmtree, root, True)
        with vmbench.Bench(BUILD, root=root, keep_root=True) as b:
            b.wait_console("Maintenance Utility", timeout=20)
            self.login(b)
            m = b.mark()
            b.type("q\r")
            b.wait_console(onlcr("q\n\r\r\n\x07\x07\t Bad input!\n\r" + PROMPT), since=m)
            m = b.mark()
            b.type("nr x\r")
            b.wait_console(onlcr(PROMPT), since=m)
            self.assertEqual(b.console()[m:].count("Bad input!"), 1)
            # The start-up stored the switch as on.
            for want in ("NO", "YES"):
                m = b.mark()
                b.type("bt\r")
                b.wait_console(onlcr(PROMPT), since=m)
                self.assertEqual(vmbench.settings(b).get("BTENABLE"), want)
        # After a restart the start-up reads the switch back.
        with vmbench.Bench(BUILD, root=root, keep_root=True) as b2:
            b2.wait_console("Maintenance Utility", timeout=20)
            self.login(b2)
            m = b2.mark()
            b2.type("help\r")
            b2.wait_console("bt                    - board trace  : Y", since=m)

    def test_long_fault_log_entry_arrives_whole(self):
        root = tempfile.mkdtemp(prefix="vmb-faultlog-")
        try:
            stack = "".join("be%06x: %08x %08x %08x %08x\n" % (i * 16, i, i + 1, i + 2, i + 3)
                            for i in range(260))
            entry = ("=== Fault Time : Sun Dec 27 01:00:00 2026\nthread: Maint_Task\n"
                     "PC is at c0001234\nSP-dump Start: 0xbe000000\n" + stack +
                     "SP-dump End: 0xbe001040\nLR is at 0000abcd\n")
            self.assertGreater(len(entry), 12000)
            with open(os.path.join(root, "fault_log.txt"), "w") as f:
                f.write(entry)
            with vmbench.Bench(BUILD, root=root, keep_root=True) as b:
                b.wait_console("Maintenance Utility", timeout=20)
                self.login(b)
                m = b.mark()
                b.type("log view dump\r")
                b.wait_console("LR is at 0000abcd", since=m, timeout=20)
                b.wait_console(onlcr(PROMPT), since=m)
                got = b.console()[m:].replace("\r\n", "\n")
                self.assertIn("Total Fault Count = 1", got)
                self.assertIn(stack, got)
                self.assertNotIn("~\n", got)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    vmbench.run_tests()
