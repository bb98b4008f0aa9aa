"""The board on the bench (scripts/bench.py, what `make run` starts) in a
terminal, for tests that type as an operator does and read the screen.

    with Terminal(build) as t:
        t.wait_count(" Board Issue     :", 1, timeout=30)
        t.type("a"); t.key("Enter"); t.key("Up")
        t.wait_cursor("main>")
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "scripts", "bench.py")


class Terminal:
    """`scripts/bench.py` (what `make run` starts) in a tmux window."""

    def __init__(self, build, env=None):
        self.root = tempfile.mkdtemp(prefix="vmb-tmux-")
        self.board_root = os.path.join(self.root, "board")
        self.sock = "vmb-console-%d-%d" % (os.getpid(), id(self))
        conf = os.path.join(self.root, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g history-limit 50000\nset -g status off\n")
        argv = ["/usr/bin/python3", BENCH, "--build", build, "--root", self.board_root]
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

    def wait_cursor(self, text, timeout=15):
        # The deadline is for a board that no longer answers: on a loaded
        # machine an answer takes seconds, and the wait ends when it is there.
        deadline = time.monotonic() + timeout
        while self.cursor_line() != text:
            if time.monotonic() > deadline:
                raise AssertionError("cursor line %r, not %r" % (self.cursor_line(), text))
            time.sleep(0.05)

    # -- an operator's steps

    def booted(self, n=1, timeout=30):
        """Waits for the last line of the n-th start-up; after it the screen
        is the operator's."""
        self.wait_count(" Board Issue     :", n, timeout=timeout)

    def registered(self, n=1, timeout=60):
        """Waits for the last line the main program prints on its n-th
        registration with the bench's call server; the lines it prints
        then no longer come between the operator's."""
        self.wait_count("> flash_mem_full_check:", n, timeout=timeout)

    def login(self, password="maint"):
        n = self.count("ENTER PASSWORD: ")
        self.type("a")
        self.wait_count("ENTER PASSWORD: ", n + 1, timeout=20)
        self.type(password)
        self.key("Enter")
        self.wait_cursor("main>")

    def quiet(self):
        """Switches the call-server trace off, whose lines would come between
        the operator's."""
        self.type("bt")
        self.key("Enter")
        s = self.wait(lambda s: "cmd/evt trace" in s, what="the trace switch")
        if "cmd/evt trace enabled" in s[s.rindex("cmd/evt trace") - 1:]:
            self.type("bt")
            self.key("Enter")
            self.wait(lambda s: "cmd/evt trace disabled" in s, what="the trace off")
        self.wait_cursor("main>")

    def file(self, board_path):
        """A file of the board root."""
        return os.path.join(self.board_root, board_path.lstrip("/"))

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
