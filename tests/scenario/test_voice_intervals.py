"""Packet intervals of RX connects on the bench, as sim-dsp got them, on
both programs: codecs 0, 8, 2, 4 and 18, each without element 44, with 44 = 0
and with 44 = 1. The voice options (0x8001, interval in the high byte of
word 1) and the record switch of a user message (0x9400, interval in the
word at offset 12, past the command's declared length) carry 20 ms for
G.711 and 30 ms for the other codecs by the board's defaults; with element
44 set, 20 ms (30 ms for codec 4). A board-attributes order that sets the
other codecs' default to 20 ms changes the connects without element 44."""

import os
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import ie
from test_voice_dsp_startup import dsp_log
from test_voice_record import record_body

BUILD = vmbench.build_arg()

# codec, element 44 (None: absent), interval at start, after the order.
CASES = [(0, None, 20, 20), (0, 0, 20, 20), (0, 1, 20, 20),
         (8, None, 20, 20), (8, 0, 20, 20), (8, 1, 20, 20),
         (2, None, 30, 20), (2, 0, 30, 20), (2, 1, 20, 20),
         (4, None, 30, 20), (4, 0, 30, 20), (4, 1, 30, 30),
         (18, None, 30, 20), (18, 0, 30, 20), (18, 1, 20, 20)]
# Base codec 18 with 20 ms for it; G.711 asked for 30 ms keeps 20.
ATTRIBUTES = ie(27, 18) + ie(71, 18, 20, 0, 30)


def rx(codec, e44):
    o = ie(26, 1, 1) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40) + ie(27, codec)
    return o + (ie(44, e44) if e44 is not None else [])


class Intervals:
    prog = "vmboard"

    def test_intervals_by_codec_and_element_44(self):
        b = vmbench.Bench(BUILD, prog=self.prog, dsp_args=["--log"])
        os.makedirs(b.file("/tmp"), exist_ok=True)
        open(b.file("/tmp/new_nand"), "w").close()
        k = kalipbench.start_registered(self, b)
        with open(b.file("/var/bench/freekb"), "w") as f:
            f.write("/mnt/nand1/msg 50000\n/mnt/nand2 50000\n")
        num = [10]

        def sent(pred, n0, what, after=None):
            """The first command from log entry n0 on that matches pred and,
            with after, follows a command that matches after."""
            deadline = vmbench.Deadline(b, 10)
            while deadline.left() > 0:
                seen = after is None
                for c in dsp_log(b)[n0:]:
                    if not seen:
                        seen = after(c)
                    elif pred(c):
                        return c
                time.sleep(0.05)
            self.fail("no %s" % what)

        def check(after):
            for codec, e44, start, later in CASES:
                want = later if after else start
                what = "codec %d, element 44 %s%s" % (codec, e44, " after the order" if after else "")
                n0 = len(dsp_log(b))
                k.order(CALL_IDS[3], 0x42, rx(codec, e44), slot=3)
                # The board's options of the new connection (low byte 0x19, the
                # older program's 0x39) follow its payload type (0x802B); the
                # old connection's teardown may send options before it.
                opt = sent(lambda c: c[0] == 0x8001 and len(c[2]) > 1 and c[2][1] & 0xFF in (0x19, 0x39), n0,
                           "voice options for " + what, after=lambda c: c[0] == 0x802B)
                self.assertEqual(want, opt[2][1] >> 8, what)
                # A user message recorded on the connection: the record switch.
                n1 = len(dsp_log(b))
                ev = len(k.events())
                num[0] += 1
                k.order(CALL_IDS[3], 0xA1, record_body(num[0]), slot=3)
                sw = sent(lambda c: c[0] == 0x9400 and len(c[2]) > 3 and c[2][1] & 0xFF == 0x01, n1,
                          "record switch for " + what)
                self.assertEqual(want, sw[2][3], what)
                k.order(CALL_IDS[3], 0xA2, [1, 0, num[0]], slot=3)
                k.wait_code(0xA2, after=ev)

        check(False)
        k.order(CALL_IDS[0], 0x07, ATTRIBUTES)
        check(True)


class MainIntervals(Intervals, unittest.TestCase):
    prog = "vmboard"


class OlderIntervals(Intervals, unittest.TestCase):
    prog = "vmboard-legacy"


if __name__ == "__main__":
    vmbench.run_tests()
