"""An operator on the TCP maintenance line (port 5003) with a real telnet
client: option negotiation, passwords, the console moving to the TCP line and
back to the serial console, one client at a time, and a client that leaves
during its login."""

import os
import pty
import re
import select
import socket
import subprocess
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
PORT = 5003
TELNET = "/usr/bin/telnet"


class Telnet:
    """The telnet program on the peers' side, driven through a pty."""

    def __init__(self, bench, negotiate=True):
        self.master, slave = pty.openpty()
        env = dict(os.environ, TERM="dumb", HOME="/nonexistent")
        self.proc = bench.peer_popen([TELNET], stdin=slave, stdout=slave, stderr=slave,
                                     env=env, start_new_session=True)
        os.close(slave)
        self.out = b""
        self.expect("telnet> ")
        # Show the options both ends send; a port with a leading minus makes
        # the client offer its options itself.
        self.send("toggle options\n")
        port = ("-%d" if negotiate else "%d") % PORT
        self.send("open %s %s\n" % (vmbench.BOARD_ADDR, port))

    def send(self, text):
        os.write(self.master, text.encode("latin-1"))

    def expect(self, what, timeout=10, since=0):
        rx = what if hasattr(what, "search") else re.compile(re.escape(what.encode("latin-1")))
        deadline = time.monotonic() + timeout
        while True:
            m = rx.search(self.out, since)
            if m:
                return m
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("telnet: no %r in %r" % (what, self.out[-2000:]))
            r, _, _ = select.select([self.master], [], [], min(left, 0.2))
            if r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("telnet ended without %r in %r" % (what, self.out[-2000:]))
                self.out += data

    def mark(self):
        return len(self.out)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        os.close(self.master)


def raw_client(bench):
    s = bench.peer_socket(type=socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect((vmbench.BOARD_ADDR, PORT))
    return s


def read_until(s, what, timeout=5):
    got = b""
    deadline = time.monotonic() + timeout
    while what not in got and time.monotonic() < deadline:
        try:
            d = s.recv(4096)
        except socket.timeout:
            break
        if not d:
            break
        got += d
    return got


class ConsoleTelnet(unittest.TestCase):

    def test_operator_session(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            t = Telnet(b)
            try:
                t.expect("TCP_PASS : ")
                # Every option the client offered was refused; the board
                # offered or asked for nothing itself.
                offered = set(re.findall(rb"SENT WILL ([A-Z0-9 -]+?)\r*\n", t.out))
                refused = set(re.findall(rb"RCVD DONT ([A-Z0-9 -]+?)\r*\n", t.out))
                self.assertTrue(offered)
                self.assertEqual(offered, refused)
                self.assertNotRegex(t.out, rb"RCVD (WILL|DO) ")
                self.assertIn(b"- Welcome to RUMO, remote maintenance", t.out)

                # A second client is closed at once, without a word.
                s = raw_client(b)
                self.assertEqual(read_until(s, b"x", timeout=5), b"")
                s.close()

                m = t.mark()
                t.send("notthis\n")
                t.expect("TCP_PASS : ", since=m)
                self.assertNotIn(b"accepted", t.out)

                serial = b.mark()
                t.send("DFlicko\n")
                t.expect("OK! You are accepted!")
                b.wait_console("### The maintenance console was changed to remote tcp mode!", since=serial)
                b.wait_console("SVC_PASS : ", since=serial)

                # The console now logs in and answers on the TCP line only.
                m, serial = t.mark(), b.mark()
                t.send("\n")
                t.expect("ENTER PASSWORD: ", since=m)
                t.send("notit\n")
                t.expect(re.compile(rb"\*\*\*\*\*[\s\S]*ENTER PASSWORD: "), since=m)
                t.send("maint\n")
                t.expect("main> ", since=m)
                m = t.mark()
                t.send("ver\n")
                t.expect(" App version     : ", since=m)
                t.expect("main> ", since=m)
                time.sleep(0.3)
                self.assertNotIn("main> ", b.console()[serial:])
                self.assertNotIn("ENTER PASSWORD", b.console()[serial:])

                # The serial console takes the console back.
                m, serial = t.mark(), b.mark()
                b.type("nope\r")
                b.wait_console(re.compile(r"\*\*\*\*[\s\S]*SVC_PASS : "), since=serial)
                b.type("gplix\r")
                b.wait_console("OK! TCP maintenance has been halted!", since=serial)
                t.expect("Supervisor console want to connect! Bye...", since=m)
                t.expect("Connection closed by foreign host.", since=m)
                # The remote operator's session ends with the first line
                # typed on the serial console; a key there starts a login.
                serial = b.mark()
                b.type("ver\r")
                b.wait_console("Maintenance Utility", since=serial)
                self.assertNotIn("App version", b.console()[serial:])
                b.type("\r")
                b.wait_console("ENTER PASSWORD: ", since=serial)
                b.type("maint\r")
                b.wait_console("main> ", since=serial)
                m = b.mark()
                b.type("ver\r")
                b.wait_console(" App version     : ", since=m)
            finally:
                t.close()

    def test_client_leaving_during_login_frees_the_line(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            t = Telnet(b, negotiate=False)
            try:
                t.expect("TCP_PASS : ")
            finally:
                t.close()
            # Freed within a pass or two of the line monitor, not after the
            # login's 60 s idle time.
            time.sleep(0.2)
            s = raw_client(b)
            got = read_until(s, b"TCP_PASS : ", timeout=5)
            self.assertIn(b"TCP_PASS : ", got)
            # Five wrong answers end this one, with the refusal text.
            s.sendall(b"a\r\nb\r\nc\r\nd\r\ne\r\n")
            got = read_until(s, b"Bye...", timeout=10)
            self.assertIn(b"Sorry! You are not permitted. Bye...", got)
            self.assertEqual(read_until(s, b"x", timeout=5), b"")
            s.close()


if __name__ == "__main__":
    vmbench.run_tests()
