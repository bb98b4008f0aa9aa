"""An operator on the TCP maintenance line (port 5003) with a real telnet
client: option negotiation, passwords, the console moving to the TCP line and
back to the serial console, one client at a time, a client that leaves
during its login or with output unread, a crowd of clients and garbage, and
a login thread that cannot start."""

import os
import pty
import random
import re
import select
import socket
import subprocess
import threading
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
PORT = 5003
TELNET = "/usr/bin/telnet"


class Telnet:
    """The telnet program on the peers' side, driven through a pty."""

    def __init__(self, bench, negotiate=True):
        self.bench = bench
        self.master, slave = pty.openpty()
        env = dict(os.environ, TERM="dumb", HOME="/nonexistent")
        self.proc = bench.peer_popen([TELNET], stdin=slave, stdout=slave, stderr=slave,
                                     env=env)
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
        # The board answers at nice 19: the deadline allows for its wait for a CPU.
        deadline = vmbench.Deadline(self.bench, timeout)
        while True:
            m = rx.search(self.out, since)
            if m:
                return m
            left = deadline.left()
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
        """Ends telnet and returns once it is gone. telnet stuck writing
        pending output to a hung-up pty retries for ever without looking at
        its input, so it is killed, not hung up on."""
        self.proc.stop()
        # The master reads EIO once no process holds the slave any more.
        deadline = time.monotonic() + 10
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("telnet still holds its pty")
            r, _, _ = select.select([self.master], [], [], left)
            try:
                if r and not os.read(self.master, 4096):
                    break
            except OSError:
                break
        os.close(self.master)


def raw_client(bench):
    s = bench.peer_socket(type=socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect((vmbench.BOARD_ADDR, PORT))
    return s


def read_until(s, what, timeout=5, bench=None):
    """What s gave until it held what, closed or the deadline passed; with
    a bench the deadline moves on by the board's wait for a CPU."""
    got = b""
    deadline = vmbench.Deadline(bench, timeout)
    before = s.gettimeout()
    try:
        while what not in got:
            left = deadline.left()
            if left <= 0:
                break
            s.settimeout(min(left, 1.0))
            try:
                d = s.recv(4096)
            except socket.timeout:
                continue
            if not d:
                break
            got += d
    finally:
        s.settimeout(before)
    return got


def served_client(bench, timeout=10):
    """A client that got the password prompt. The line monitor frees the
    slot of a client that left at its next connection check, so a client
    that arrives before that is closed without a word and tries again."""
    deadline = vmbench.Deadline(bench, timeout)
    while True:
        s = raw_client(bench)
        got = read_until(s, b"TCP_PASS : ", timeout=5, bench=bench)
        if b"TCP_PASS : " in got:
            return s, got
        s.close()
        if deadline.left() <= 0:
            raise AssertionError("no client served within %s s; last got %r" % (timeout, got))
        time.sleep(0.05)


def peer_unread(bench):
    """Bytes from port 5003 waiting unread on the peers' side."""
    out = bench.peer_run(["ss", "-Htn", "state", "established", "( dport = :%d )" % PORT]).stdout
    return sum(int(line.split()[0]) for line in out.splitlines() if line.strip())


def log_in(test, bench, s, word=b"dflickoq7"):
    s.sendall(word + b"\r\n")
    # The password check derives a key: CPU work of a board at nice 19.
    test.assertIn(b"OK! You are accepted!", read_until(s, b"accepted!", timeout=10, bench=bench))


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
                self.assertEqual(read_until(s, b"x", timeout=5, bench=b), b"")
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

                # The serial console takes the console back. Its answer to
                # its own keys comes after whatever the board had written to
                # it before: nothing of the remote session.
                m, before = t.mark(), serial
                serial = b.mark()
                b.type("nope\r")
                b.wait_console(re.compile(r"\*\*\*\*[\s\S]*SVC_PASS : "), since=serial)
                self.assertNotIn("main> ", b.console()[before:])
                self.assertNotIn("ENTER PASSWORD", b.console()[before:])
                b.type("gplix\r")
                b.wait_console("OK! TCP maintenance has been halted!", since=serial)
                t.expect("Supervisor console want to connect! Bye...", since=m)
                t.expect("Connection closed by foreign host.", since=m)
                # The remote operator's session ends with the halt; a key on
                # the serial console starts a login, whatever it types.
                b.wait_console("Maintenance Utility", since=serial)
                serial = b.mark()
                b.type("ver\r")
                b.wait_console(re.compile(r"ENTER PASSWORD: [\s\S]*\*\*[\s\S]*ENTER PASSWORD: "), since=serial)
                self.assertNotIn("App version", b.console()[serial:])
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
            # Freed once the line monitor sees the client gone, not after the
            # login's 60 s idle time.
            s, got = served_client(b)
            # Five wrong answers end this one, with the refusal text.
            s.sendall(b"a\r\nb\r\nc\r\nd\r\ne\r\n")
            got = read_until(s, b"Bye...", timeout=10, bench=b)
            self.assertIn(b"Sorry! You are not permitted. Bye...", got)
            self.assertEqual(read_until(s, b"x", timeout=5, bench=b), b"")
            s.close()

    def test_operator_leaving_with_output_unread_frees_the_line(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            t = Telnet(b, negotiate=False)
            try:
                t.expect("TCP_PASS : ")
                t.send("dflicko\n")
                t.expect("OK! You are accepted!")
                m = t.mark()
                t.send("\n")
                t.expect("ENTER PASSWORD: ", since=m)
                t.send("maint\n")
                t.expect("main> ", since=m)
                # Nobody reads the terminal any more: the board's answers
                # fill it until telnet stops taking them off the line.
                deadline = vmbench.Deadline(b, 30)
                while peer_unread(b) == 0:
                    self.assertGreater(deadline.left(), 0, "telnet kept reading")
                    t.send("help\n")
                    time.sleep(0.1)
            finally:
                t.close()
            s, _ = served_client(b)
            try:
                log_in(self, b, s)
            finally:
                s.close()

    def test_crowds_and_garbage_leave_the_line_serving(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            # 40 clients at once: one is served, the others are closed.
            crowd = [raw_client(b) for _ in range(40)]
            prompted = sum(b"TCP_PASS : " in read_until(s, b"TCP_PASS : ", timeout=3, bench=b)
                           for s in crowd)
            self.assertEqual(prompted, 1)
            for s in crowd:
                s.close()
            # 30 clients that leave during the login, at every step of it.
            for i in range(30):
                s = raw_client(b)
                if i % 3 == 1:
                    s.sendall(b"\xff\xfb\x01")          # during the option answers
                elif i % 3 == 2:
                    read_until(s, b"TCP_PASS : ", timeout=3, bench=b)
                    s.sendall(b"dfli")                   # half a password
                s.close()
            # 64 KiB of garbage: whatever the login makes of it, it ends.
            s, _ = served_client(b)
            rng = random.Random(13)
            garbage = bytes(rng.randrange(256) for _ in range(65536))
            sender = threading.Thread(target=lambda: self._send_quietly(s, garbage), daemon=True)
            sender.start()
            s.settimeout(15)
            try:
                while s.recv(65536):
                    pass
            except (ConnectionResetError, socket.timeout):
                pass
            sender.join(15)
            s.close()
            # The next client logs in.
            s, got = served_client(b)
            self.assertIn(b"- Welcome to RUMO, remote maintenance", got)
            log_in(self, b, s)
            s.close()

    @staticmethod
    def _send_quietly(s, data):
        try:
            s.sendall(data)
        except OSError:
            pass

    def test_login_thread_that_does_not_start(self):
        # The first login thread is refused, as a board out of memory would.
        with vmbench.Bench(BUILD, env={"VMB_FAULT_THREAD": "TcpLine_Task:1"}) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            serial = b.mark()
            s = raw_client(b)
            got = read_until(s, b"Bye...", timeout=5, bench=b)
            self.assertIn(b"Sorry! Line allocation error. Bye...", got)
            self.assertNotIn(b"TCP_PASS", got)
            self.assertEqual(read_until(s, b"x", timeout=5, bench=b), b"")
            s.close()
            b.wait_console("TcpLine_Task: thread not started, err=11", since=serial)
            # Its slot is free: the next client is served and logs in.
            s, _ = served_client(b)
            log_in(self, b, s, b"DFLICKO")
            s.close()


if __name__ == "__main__":
    vmbench.run_tests()
