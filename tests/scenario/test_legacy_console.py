"""The older program's console on the bench: its password banner, help,
version display and smaller command set on the serial line; "ping" of a
dotted address only, and the older "ud" syntax; and its TCP line, which
answers no telnet options, so that a client's option bytes spoil its
first password."""

import re
import socket
import time
import unittest

import vmbench
from test_console_telnet import PORT, Telnet, read_until

BUILD = vmbench.build_arg()
PROG = "vmboard-legacy"
PASSWORD = "maint"
PROMPT = "\n\rmain> "


def onlcr(text):
    return text.replace("\n", "\r\n")


class OlderConsole(unittest.TestCase):

    def login(self, b):
        m = b.mark()
        b.type("\r")
        b.wait_console("Enter Password: ", since=m, timeout=20)
        banner = b.console()[m:]
        m = b.mark()
        b.type(PASSWORD + "\r")
        b.wait_console(onlcr("\r\n" + PROMPT), since=m)
        return banner

    def run_line(self, b, line, timeout=15):
        m = b.mark()
        b.type(line + "\r")
        b.wait_console(onlcr(PROMPT), since=m, timeout=timeout)
        return re.sub(r"\r*\n", "\n", b.console()[m:])

    def test_shell(self):
        with vmbench.Bench(BUILD, prog=PROG) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            banner = re.sub(r"\r*\n", "\n", self.login(b))
            self.assertIn("\n################################################\n"
                          "     QX-Bremmark RUMO 4.0Lg (13 APR 2011)\n", banner)
            self.assertIn("################################################\n\nEnter Password: ", banner)
            self.assertNotIn("DATE:", banner)

            o = self.run_line(b, "ver -a")
            app = o.find(" Current Application version : 4.0Lg, last updated time & date - 14:27:26, Apr 14 2011")
            self.assertGreater(app, 0, o)
            self.assertGreater(o.find(" Board Issue     : "), app, "the board issue after the application")
            self.assertEqual(30, len(re.findall(r"\n\r \* ", o)))
            self.assertEqual(o.replace("ver -a", "ver"), self.run_line(b, "ver"))

            for word in ("lldp", "tls", "link", "gmppt", "msg"):
                self.assertIn("\x07\x07\t Bad input!\n", self.run_line(b, word), word)

            o = self.run_line(b, "help")
            self.assertEqual(21, len(re.findall(r"\n   \S", o)), o)
            self.assertNotIn("lldp", o)

            o = self.run_line(b, "ping -c1 " + vmbench.GATEWAY_ADDR)
            self.assertIn(" ping, reply from 10.10.10.1\n", o)
            o = self.run_line(b, "ping -c1 gw.bench.test")
            self.assertIn(" no or invalid ip-address!\n", o)
            self.assertNotIn("reply", o)
            o = self.run_line(b, "ping -c1 -w0.2 10.10.10.77")
            self.assertRegex(o, r" ping, failure\(-?\d+\)\n")

            o = self.run_line(b, "ud set 2 02005e102030 10.10.10.1")
            self.assertIn("   ud set ^[0|1] dst_mac dst_ip\n", o)
            o = self.run_line(b, "ud en 9")
            self.assertIn("   ud en ^[0-8]\n", o)
            o = self.run_line(b, "ud")
            self.assertIn("   ud spu [0-8] [0|1] : 0~7, 8 for all, 0(dis):1(en)\n", o)

    def test_tcp_line_answers_no_options(self):
        with vmbench.Bench(BUILD, prog=PROG) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            # Without options: the password logs in at once.
            t = Telnet(b, negotiate=False)
            try:
                t.expect("TCP_PASS : ")
                m = t.mark()
                t.send("dflickoq7\n")
                t.expect("OK! You are accepted!", since=m)
            finally:
                t.close()

            # A client that offers its options: they go unanswered, and their
            # bytes come before the first password, which fails. Until the line
            # monitor has seen the last client go, a new one is turned away.
            deadline = time.monotonic() + 10
            while True:
                s = b.peer_socket(type=socket.SOCK_STREAM)
                s.settimeout(5)
                try:
                    s.connect((vmbench.BOARD_ADDR, PORT))
                    s.sendall(bytes([255, 251, 24, 255, 251, 31]))   # IAC WILL TTYPE, IAC WILL NAWS
                    got = read_until(s, b"TCP_PASS : ")
                except OSError:
                    got = b""   # the line still busy with the last client
                if b"TCP_PASS : " in got or time.monotonic() > deadline:
                    break
                s.close()
                time.sleep(0.1)
            try:
                self.assertIn(b"TCP_PASS : ", got)
                self.assertNotIn(bytes([255]), got, "no option answered")
                s.sendall(b"dflickoq7\r\n")
                again = read_until(s, b"TCP_PASS : ", bench=b)
                self.assertIn(b"TCP_PASS : ", again)
                self.assertNotIn(b"accepted", again)
                s.sendall(b"dflickoq7\r\n")
                self.assertIn(b"OK! You are accepted!", read_until(s, b"accepted!", timeout=10, bench=b))
            finally:
                s.close()


if __name__ == "__main__":
    vmbench.run_tests()
