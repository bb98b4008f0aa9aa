"""The shell session of a remote operator ends with the remote line: when
the console goes back to the serial line (the supervisor's halt or a
connection that drops), the next operator, on the TCP line or on the serial
console, meets the console password, on both programs."""

import re
import socket
import unittest

import vmbench
from test_console_telnet import read_until, served_client

BUILD = vmbench.build_arg()

# program, its password prompt, a line its "ver" prints
PROGRAMS = [
    ("vmboard", b"ENTER PASSWORD: ", b" App version     : "),
    ("vmboard-legacy", b"Enter Password: ", b" Current Application version : "),
]


class Remote:
    """A client of port 5003 that keeps everything the board sent it."""

    def __init__(self, bench):
        self.b = bench
        self.s, self.got = served_client(bench)

    def send(self, text):
        self.s.sendall(text)

    def expect(self, what, since=0, timeout=10):
        rx = what if hasattr(what, "search") else re.compile(re.escape(what))
        # The deadline moves on by the board's wait for a CPU.
        deadline = vmbench.Deadline(self.b, timeout)
        while True:
            m = rx.search(self.got, since)
            if m:
                return m
            left = deadline.left()
            if left <= 0:
                raise AssertionError("no %r in %r" % (what, self.got[-2000:]))
            self.s.settimeout(min(left, 0.5))
            try:
                data = self.s.recv(4096)
            except socket.timeout:
                continue
            except ConnectionResetError:
                data = b""
            if not data:
                raise AssertionError("closed without %r in %r" % (what, self.got[-2000:]))
            self.got += data

    def ended(self, timeout=10):
        """True once the board has closed the connection, False when it had
        not by the deadline (moved on by the board's wait for a CPU)."""
        deadline = vmbench.Deadline(self.b, timeout)
        while True:
            left = deadline.left()
            if left <= 0:
                return False
            self.s.settimeout(min(left, 1.0))
            try:
                data = self.s.recv(4096)
            except ConnectionResetError:
                return True
            except socket.timeout:
                continue
            if not data:
                return True
            self.got += data

    def mark(self):
        return len(self.got)

    def close(self):
        self.s.close()


class ConsoleHandover(unittest.TestCase):

    def log_in_fully(self, b, prompt):
        """Client A: line password, console password, the shell's prompt."""
        a = Remote(b)
        serial = b.mark()
        a.send(b"dflicko\r\n")
        m = a.expect(b"OK! You are accepted!").end()
        b.wait_console("SVC_PASS : ", since=serial)
        a.send(b"\r\n")
        a.expect(prompt, since=m)
        m = a.mark()
        a.send(b"maint\r\n")
        a.expect(b"main> ", since=m)
        return a

    def meets_password(self, b, prompt, version):
        """Client B gives only the line password and types ver: the console
        asks for its password and runs nothing."""
        c = Remote(b)
        try:
            c.send(b"dflicko\r\n")
            m = c.expect(b"OK! You are accepted!").end()
            # A key wakes the login (the LF of the line password may be
            # that key); what follows of "ver" is a wrong password.
            c.send(b"ver\r\n")
            c.expect(re.compile(re.escape(prompt) + rb"[\s\S]*\*\*[\s\S]*" + re.escape(prompt)),
                     since=m)
            self.assertNotIn(version, c.got[m:])
            self.assertNotIn(b"main> ", c.got[m:])
            # Its own login gives it a shell.
            m = c.mark()
            c.send(b"maint\r\n")
            c.expect(b"main> ", since=m)
            c.send(b"ver\r\n")
            c.expect(version, since=m)
        finally:
            c.close()

    def check(self, prog, prompt, version):
        with vmbench.Bench(BUILD, prog=prog) as b:
            b.wait_console(" Board Issue     :", timeout=20)

            # The supervisor halts A's maintenance.
            a = self.log_in_fully(b, prompt)
            m, serial = a.mark(), b.mark()
            b.type("gplix\r")
            b.wait_console("OK! TCP maintenance has been halted!", since=serial)
            a.expect(b"Supervisor console want to connect! Bye...", since=m)
            self.assertTrue(a.ended())
            a.close()
            # A's session ends at once, not with the next line typed.
            b.wait_console("Maintenance Utility", since=serial)
            serial = b.mark()
            self.meets_password(b, prompt, version)
            # B's connection ended: the console is the serial line's again,
            # and B's session did not stay there either.
            b.wait_console("Maintenance Utility", since=serial)
            serial = b.mark()
            b.type("ver\r")
            # "ver" is taken as a wrong password: its masked echo, then the
            # prompt again; a shell would have printed the version first.
            p = re.escape(prompt.decode())
            b.wait_console(re.compile(r"\*\*[\s\S]*" + p), since=serial)
            self.assertNotIn(version.decode(), b.console()[serial:])

            # A's connection drops while A is logged in.
            a = self.log_in_fully(b, prompt)
            serial = b.mark()
            a.s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            a.close()
            self.meets_password(b, prompt, version)

    def test_main_program(self):
        self.check(*PROGRAMS[0])

    def test_older_program(self):
        self.check(*PROGRAMS[1])


if __name__ == "__main__":
    vmbench.run_tests()
