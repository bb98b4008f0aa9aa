"""The cabinet's power supply on the console's serial line: a PSU simulator
on the bench's console pty answers the board's "setcn" command and sends
status messages; the board acknowledges each new one and reports it to the
call server (sim-kest) as event 0x01 with IE 127."""

import socket
import threading
import time
import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()
PASSWORD = "maint"

LF, CAN, ACK, STATUS, CMD, END = b"\n", b"\x18", b"\x06", b"\x15", b"\x1a", b"\r"


def frame(text):
    """A PSU message as it goes on the wire."""
    return LF + LF + text.encode() + LF + LF + CAN


class PsuSim:
    """The power supply: it reads what the board writes to the serial line
    (the console stream of the bench) and types its answers into it."""

    def __init__(self, bench):
        self.b = bench
        self.mark = bench.mark()

    def sent(self):
        """Bytes the board wrote since the last look."""
        text = self.b.console()
        out, self.mark = text[self.mark:], len(text)
        return out.encode("latin-1")

    def expect(self, data, timeout=20):
        # The wait is only how long a sanitized board on a loaded machine
        # may take to answer; what must come is checked in full.
        got = b""
        deadline = vmbench.Deadline(self.b, timeout)
        while data not in got:
            if deadline.left() <= 0:
                raise AssertionError("PSU: no %r in %r" % (data, got[-300:]))
            time.sleep(0.01)
            got += self.sent()
        return got

    def says(self, text):
        self.b.type(frame(text))


class Remote:
    """The TCP maintenance line, logged in to the console."""

    def __init__(self, bench):
        self.b = bench
        self.s = bench.peer_socket(type=socket.SOCK_STREAM)
        self.s.settimeout(10)
        self.s.connect((vmbench.BOARD_ADDR, 5003))
        self.buf = b""
        self.until(b"TCP_PASS : ")
        self.send("dflicko\r\n")
        self.until(b"accepted!")
        # The first key, typed at once, wakes the login of this line: the
        # shell still logged in on the serial line ends when the console
        # moves, and leaves the key typed here to this line's login.
        self.send("\r\n")
        self.until(b"ENTER PASSWORD: ")
        self.send(PASSWORD + "\r\n")
        self.until(b"main> ")

    def until(self, what, timeout=10):
        # The deadline moves on by the board's wait for a CPU.
        deadline = vmbench.Deadline(self.b, timeout)
        while what not in self.buf:
            left = deadline.left()
            if left <= 0:
                raise AssertionError("TCP line: no %r in %r" % (what, self.buf[-500:]))
            self.s.settimeout(min(left, 1.0))
            try:
                d = self.s.recv(65536)
            except socket.timeout:
                continue
            if not d:
                raise AssertionError("TCP line closed")
            self.buf += d
        got, self.buf = self.buf, self.buf[self.buf.index(what) + len(what):]
        return got

    def send(self, text):
        self.s.sendall(text.encode())


def cabinet_reports(k, start):
    """Texts of the cabinet-check events (0x01 with IE 127, sub-element 7)."""
    out = []
    for m in k.events()[start:]:
        if len(m) < 9 or m[6] != 0x01:
            continue
        ies, i = kalipbench.elements(m), 0
        while i + 1 < len(ies):
            if ies[i] >= 128:
                i += 1
                continue
            ie, value = ies[i], ies[i + 2:i + 2 + ies[i + 1]]
            if ie == 127 and len(value) >= 2 and value[0] == 7 and value[1] == len(value) - 2:
                out.append(value[2:].decode())
            i += 2 + ies[i + 1]
    return out


class PsuOnTheConsoleLine(unittest.TestCase):

    def test_cabinet_named_then_messages_reported(self):
        with vmbench.Bench(BUILD, sim_kest=False) as b:
            k = kalipbench.Kest(b)
            try:
                kalipbench.register(k)
                b.wait_console(" Board Issue     :", timeout=20)
                vmbench.console_password(b, PASSWORD)
                psu = PsuSim(b)
                b.type("enamc 5\r")
                psu.expect(CMD + b"setcn 005" + END + STATUS)
                # A reply for another cabinet: the command again.
                psu.says("PSU 01 MC8 READY")
                psu.expect(ACK)
                psu.expect(CMD + b"setcn 005" + END + STATUS)
                # That reply still fills the board's receiver, whose next byte
                # drops it: a byte of nothing first.
                b.type(b"\x00")
                psu.says("PSU 01 MC5 READY")
                psu.expect(ACK + STATUS)
                n = len(k.events())
                psu.says("PSU 01 MC5 AC FAIL")
                psu.expect(ACK)
                vmbench.wait_until(b, lambda: cabinet_reports(k, n), 5)
                self.assertEqual(cabinet_reports(k, n), ["PSU 01 MC5 AC FAIL"])
                # The same text again: no ACK, no report. The monitor reads
                # the next new text after it, and acknowledges and reports
                # that one.
                dup = b.mark()
                psu.says("PSU 01 MC5 AC FAIL")
                psu.says("PSU 01 MC5 DOOR OPEN")
                psu.expect(ACK)
                vmbench.wait_until(b, lambda: len(cabinet_reports(k, n)) >= 2, 5)
                self.assertEqual(cabinet_reports(k, n), ["PSU 01 MC5 AC FAIL", "PSU 01 MC5 DOOR OPEN"])
                # The console is silent on the serial line while monitoring
                # (looked at below, once the serial line has more to show).
                ver = b.mark()
                b.type("ver\r")

                # dismc on the TCP line gives the serial console back.
                r = Remote(b)
                r.send("dismc\r\n")
                # The monitor says it has stopped once the serial line is on
                # again (before that the line drops what the console prints);
                # the shell's prompt may come before or after that.
                if b"main> " not in r.until(b" psu_mon> stop monitoring..."):
                    r.until(b"main> ")
                m = b.mark()
                r.s.close()
                # Once the line monitor has seen the client go, the serial
                # console is the console again and the remote session ends;
                # a key there starts a login.
                end = b.wait_console("Maintenance Utility", since=m, timeout=10).start()
                # Before it, the serial line had one ACK (the new text's)
                # and nothing for "ver".
                self.assertEqual(1, b.console()[dup:end].count(ACK.decode()), repr(b.console()[dup:end]))
                self.assertNotIn("main> ", b.console()[ver:end])
                m = b.mark()
                b.type("\r")
                b.wait_console("ENTER PASSWORD: ", since=m, timeout=10)
            finally:
                k.close()

    def test_dismc_typed_on_the_serial_line_while_monitoring(self):
        with vmbench.Bench(BUILD, sim_kest=False) as b:
            k = kalipbench.Kest(b)
            try:
                kalipbench.register(k)
                b.wait_console(" Board Issue     :", timeout=20)
                vmbench.console_password(b, PASSWORD)
                psu = PsuSim(b)
                b.type("enamc 5\r")
                psu.expect(CMD + b"setcn 005" + END + STATUS)
                psu.says("PSU 01 MC5 READY")
                psu.expect(ACK + STATUS)
                # The monitor has the line: a command other than dismc does
                # nothing, and the console stays silent up to dismc's answer.
                ver = b.mark()
                b.type("ver\r")
                # The operator types dismc: the console has its line back.
                m = b.mark()
                b.type("dismc\r")
                stop = b.wait_console(" psu_mon> stop monitoring...", since=m, timeout=10).start()
                self.assertNotIn("main> ", b.console()[ver:stop])
                m = b.mark()
                b.type("ver\r")
                b.wait_console("main> ", since=m, timeout=10)
                # Monitoring is off: a new PSU message is neither
                # acknowledged nor reported: the shell reads it as lines
                # (its last, the CAN, ends with the CR before "ver"), then
                # answers the next one.
                n = len(k.events())
                m = b.mark()
                PsuSim(b).says("PSU 01 MC5 AC FAIL")
                b.type("\rver\r")
                v = b.wait_console(" App version     : ", since=m, timeout=10).start()
                self.assertNotIn(ACK.decode(), b.console()[m:v])
                self.assertEqual(cabinet_reports(k, n), [])
            finally:
                k.close()

    def test_start_without_a_cabinet_number(self):
        with vmbench.Bench(BUILD, sim_kest=False) as b:
            k = kalipbench.Kest(b)
            try:
                kalipbench.register(k)
                b.wait_console(" Board Issue     :", timeout=20)
                psu = PsuSim(b)
                # The board-attributes order with a cabinet-check flag and no
                # number: a 1-byte start, STATUS only.
                k.order(kalipbench.CALL_IDS[0], 0x07, [127, 3, 6, 1, 1])
                got = psu.expect(STATUS)
                self.assertNotIn(CMD, got)
                n = len(k.events())
                psu.says("PSU 01 MC3 DOOR OPEN")
                psu.expect(ACK)
                vmbench.wait_until(b, lambda: cabinet_reports(k, n), 5)
                self.assertEqual(cabinet_reports(k, n), ["PSU 01 MC3 DOOR OPEN"])
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
