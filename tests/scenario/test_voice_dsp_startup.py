"""The DSP brought into service at boot, against sim-dsp: the start-up
commands in their order, the relay driver's requests and the interface
command; and a DSP with a zero revision field puts the board into DSP
fault mode (blinking LEDs, watchdog off, a warning each second)."""

import os
import re
import socket
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()


def dsp_log(bench):
    """(function code, class, words) of every command the DSP got, in order."""
    return [(c.fc, c.cls, c.words) for c in vmbench.dsp_commands(bench)]


def dsp_ask(bench, cmd):
    """sim-dsp's answer to a command on its control socket: it has taken
    effect, and every command the DSP got before is in its log, when this
    returns (the simulator prints its log before it serves a command)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(20)
        s.connect(bench.file("/var/bench/dsp.ctl"))
        s.sendall((cmd + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            got = s.recv(256)
            if not got:
                break
            answer += got
    return answer.decode().strip()


def dsp_log_now(bench):
    """The DSP log with every command the DSP has got so far."""
    dsp_ask(bench, "sourceends")
    return dsp_log(bench)


def read(bench, board_path):
    path = bench.file(board_path)
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def mac_bytes(words):
    """Bytes 10-15 of a command from its words (offset 6 on, memory order)."""
    b = []
    for w in words[2:5]:
        b += [w & 0xFF, w >> 8]
    return b


class DspStartup(unittest.TestCase):
    def test_boot_brings_the_dsp_into_service_in_order(self):
        with vmbench.Bench(BUILD, dsp_args=["--log"]) as b:
            b.wait_console("passed!", timeout=30)
            deadline = vmbench.Deadline(b, 20)
            want_last = None
            while deadline.left() > 0:
                log = dsp_log(b)
                mc = [c for c in log if c[0] == 0x0111]
                if len(mc) >= 3:
                    want_last = mc[2]
                    break
                time.sleep(0.2)
            self.assertIsNotNone(want_last, "no all-hosts filter in %r" % dsp_log(b)[:80])
            log = dsp_log(b)
            fcs = [c[0] for c in log]
            first = fcs.index(0x0022)
            seq = fcs[first:]
            self.assertEqual(seq[:3], [0x0022, 0x0022, 0x0025])
            ts = [c for c in log if c[0] == 0x0424]
            self.assertEqual([c[2][1] for c in ts], list(range(32)))
            i = seq.index(0x0111)
            # From the MAC and IP set-up to the all-hosts group.
            self.assertLess(seq.index(0x0424), seq.index(0x0100))
            self.assertLess(seq.index(0x0100), seq.index(0x0303))
            self.assertLess(seq.index(0x0303), i)
            tail = log[first + i:first + i + 18]
            want = [
                (0x0111, [0, 0]), (0x0111, [0, 0]), (0x0701, [0, 1, 0, 0]), (0x0706, None),
                (0x0701, [0, 1, 0, 0]),
                (0x0706, [0, 0x0901, 1, 2, 0, 0xFFFF, 0, 60000, 0, 64095, 1, 5, 1, 0]),
                (0x0701, [0, 17, 0, 0]),
                (0x0706, [0, 0x0301, 1, 16, 0xFFFF, 0xFFFF, 0x0A0A, 0x0AF6, 0x0A0A, 0x0AF6, 2, 0x0900, 0, 0]),
                (0x0706, [0, 0x0901, 1, 2, 0, 0xFFFF, 0, 8002, 0, 8990, 1, 5, 1, 0]),
                (0x0701, [0, 5, 1, 0]), (0x0702, [0, 16, 0, 0]), (0x0703, [0, 3, 16, 0, 0]),
                (0x0701, [0, 1, 0, 0]), (0x9332, None), (0x0111, [0, 0]),
            ]
            for k, (fc, words) in enumerate(want):
                self.assertEqual(tail[k][0], fc, "step %d of %r" % (k, [hex(c[0]) for c in tail]))
                if words is not None:
                    self.assertEqual(tail[k][2][:len(words)], words, "words of step %d" % k)
            self.assertEqual(mac_bytes(tail[14][2]), [0x01, 0x00, 0x5E, 0x00, 0x00, 0x01])
            self.assertEqual(mac_bytes(tail[0][2]), [0x01, 0x00, 0x5E, 0x14, 0x13, 0x32])

            self.assertIn("ifconfig eth1 0.0.0.1 netmask 255.255.255.255", read(b, "/var/bench/shell.log"))
            relay = read(b, "/var/bench/relay.log").splitlines()
            self.assertTrue(relay, "no relay requests")
            # 16.0.0.1, 50000-50031, 10.10.10.246, 8002-8033.
            self.assertEqual(relay[0], "request 0 28 02000000000000000100001050c36fc300000000f60a0a0a421f611f")
            self.assertEqual(sum(1 for l in relay[1:65] if l.startswith("request 1 24 ")), 64)

    def test_zero_revision_enters_dsp_fault_mode(self):
        with vmbench.Bench(BUILD, dsp_args=["--log", "--spu-version", "SPU_3_0_7"]) as b:
            b.wait_console("entering dsp fault mode", timeout=30)
            t0 = time.monotonic()
            pos = b.mark()
            b.wait_gpio(lambda s: not s["watchdog_on"], timeout=5, what="the watchdog off")
            # The LEDs change together every 0.5 s, with a warning at each
            # change to dark. Each step is timed from the change seen before
            # it: it may come late by as long as the board waited for a CPU
            # meanwhile, and be seen late (or the one before it) by as long
            # as this test did. Between the four requests of a change the
            # LEDs differ; those states are passed over.
            def waited():
                return b.run_delays_ms(), vmbench.own_run_delay_ms() / 1000

            steps = []   # (now dark, seconds since the change before, board's and own CPU wait)
            lit = seen = None   # the LEDs' state; when it was last seen to change
            deadline = vmbench.Deadline(b, 10)
            while len(steps) < 4:
                leds = set(b.gpio()["leds"].values())
                now = time.monotonic()
                if len(leds) == 1 and leds != {lit}:
                    w = waited()
                    if seen is not None:
                        steps.append((not leds == {True}, now - seen[0],
                                      vmbench.waited_ms(seen[1][0], w[0]) / 1000, w[1] - seen[1][1]))
                    if lit is not None:
                        seen = (now, w)
                    lit = leds.pop()
                self.assertGreater(deadline.left(), 0, "LED steps: %r" % steps)
                time.sleep(0.02)
            for dark, took, board, own in steps:
                self.assertGreater(took, 0.44 - own, steps)
                self.assertLess(took, 0.6 + board + own, steps)
            # A warning with every change to dark seen, and at most one a
            # second (one more for the first, which may come after the mark;
            # one more for the seconds cut short by the count).
            darks = sum(1 for s in steps if s[0])
            b.wait_console(re.compile("(?:.*?DSP IS IN DOWN STATE!!! CHECK BOARD!!!){%d}" % darks, re.S), since=pos)
            warnings = b.console()[pos:].count("DSP IS IN DOWN STATE!!! CHECK BOARD!!!")
            self.assertLessEqual(warnings, int(time.monotonic() - t0) + 2, steps)
            self.assertNotIn(0x0025, [c[0] for c in dsp_log(b)])
            self.assertEqual(read(b, "/var/bench/relay.log"), "")


if __name__ == "__main__":
    vmbench.run_tests()
