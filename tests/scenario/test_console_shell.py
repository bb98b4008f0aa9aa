"""An operator at the serial console: the board on the bench runs in a
terminal (tmux), keys are typed as a person types them (arrows too) and the
screen is read back. Byte-exact output is checked on the console stream of
the bench harness."""

import os
import shutil
import tempfile
import time
import unittest

import vmbench
from consoleterm import Terminal

BUILD = vmbench.build_arg()
PASSWORD = "maint"
PROMPT = "\n\rmain> "


def onlcr(text):
    """Text as it arrives from the serial line, which turns LF into CR LF."""
    return text.replace("\n", "\r\n")


class ConsoleAtTheTerminal(unittest.TestCase):

    def test_login_history_and_leaving(self):
        with Terminal(BUILD) as t:
            t.booted()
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
            t.quiet()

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

            # The Backspace key as the terminal sends it (DEL) erases the
            # typo on the screen and in the line: help once more.
            t.type("hxy")
            t.key("BSpace")
            t.wait_cursor("main> hx")
            t.key("BSpace")
            t.wait_cursor("main> h")
            t.type("elp")
            t.key("Enter")
            t.wait_count("exit(or x)", 2)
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

            # "reg" with no word prints nothing, not even the prompt: the
            # next line typed, "x", is echoed on the line after it.
            t.type("reg")
            t.key("Enter")
            t.type("x")
            t.key("Enter")
            s = t.wait_count("Tovra System, RUMO Maintenance Utility", 2)
            self.assertRegex(s, r"\nmain> reg *\nx\n")
            self.assertRegex(s, r"Tovra System, RUMO Maintenance Utility\n- \d\d:\d\d:\d\d, \w+ +\d+ \d{4}")

            # The lines survive the logout.
            t.login()
            for want in ("main> x", "main> reg", "main> msg 3"):
                t.key("Up")
                t.wait_cursor(want)

    def test_idle_limit_across_the_tick_wrap(self):
        # Three seconds of idle time; the tick count wraps a second in.
        env = {"VMB_CONSOLE_IDLE": "300", "VMB_CONSOLE_TICK_START": str(2 ** 32 - 100)}
        with Terminal(BUILD, env) as t:
            t.booted()
            t.login()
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
            t.login()


class ConsoleBytes(unittest.TestCase):

    def login(self, b):
        # The start-up's own lines come through the same console: a login
        # before its last line would see them between echo and prompt.
        b.wait_console(" Board Issue     :", timeout=30)
        vmbench.console_password(b, PASSWORD, echo="*****\n\r")

    def test_bad_input_and_stored_switch(self):
        root = tempfile.mkdtemp(prefix="vmb-console-")
        self.addCleanup(shutil.rmtree, root, True)
        with vmbench.Bench(BUILD, root=root, keep_root=True) as b:
            b.wait_console("Maintenance Utility", timeout=20)
            # Start-up prints on after the console starts: log in once it is done.
            b.wait_console(" Board Issue     :", timeout=30)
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
            # Start-up prints on after the console starts: log in once it is done.
            b2.wait_console(" Board Issue     :", timeout=30)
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
                # Start-up prints on after the console starts: log in once it is done.
                b.wait_console(" Board Issue     :", timeout=30)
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
