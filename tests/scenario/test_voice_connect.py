"""The voice path on the bench with sim-kest and sim-dsp: a TX connect on
channel 3 sets up the DSP connection through the relay, a second TX connect
rebuilds it, a disconnect of both directions tears it down and deletes the
rules; an SRTP connect carries the key material; an RX connect to a group
registers it with the DSP; without the relay driver the DSP side is still
set up."""

import os
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest
from test_voice_dsp_startup import dsp_log, dsp_log_now, read

BUILD = vmbench.build_arg()


def ie(i, *v):
    return [i, len(v)] + list(v)


TX3 = ie(26, 1, 2) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40) + ie(27, 0) + ie(44, 1) + ie(82, 0x11, 0x22, 0x33, 0x44)


def le16(v):
    return "%02x%02x" % (v & 0xFF, v >> 8)


def le32(v):
    return le16(v & 0xFFFF) + le16(v >> 16)


def byte_at(words, off):
    """Byte at command offset off from a command's words (offset 6 on)."""
    w = words[(off - 6) // 2]
    return (w >> 8) if off & 1 else (w & 0xFF)


class VoiceConnect(unittest.TestCase):
    def bench(self, **kw):
        b = vmbench.Bench(BUILD, dsp_args=["--log"], **kw)
        return b, kalipbench.start_registered(self, b)

    def wait_log(self, b, pred, timeout=10, what="a DSP command"):
        deadline = vmbench.Deadline(b, timeout)
        while True:
            log = dsp_log(b)
            if pred(log):
                return log
            if deadline.left() <= 0:
                break
            time.sleep(0.05)
        self.fail("no %s in %r" % (what, [hex(c[0]) for c in dsp_log(b)][-40:]))

    def settled(self, b):
        """The DSP log's length with every command the DSP has got so far
        (not a status order to make sure: that one destroys connections)."""
        return len(dsp_log_now(b))

    def relay(self, b, code):
        head = "request %d " % code
        return [l.split(" ", 3)[3] for l in read(b, "/var/bench/relay.log").splitlines() if l.startswith(head)]

    def test_tx_connect_reconnect_and_disconnect(self):
        b, k = self.bench()
        n0 = self.settled(b)
        rules0 = len(self.relay(b, 5))
        k.order(CALL_IDS[3], 0x42, TX3, slot=3)
        log = self.wait_log(b, lambda l: any(c[0] == 0x8001 and c[2][1] == 0x1419 for c in l[n0:]),
                            what="the voice options 0x1419")[n0:]
        fcs = [c[0] for c in log]
        ip = log[fcs.index(0x9000)][2]
        # Destination 16.0.0.1:50012, source the board's address:8014.
        self.assertEqual([byte_at(ip, o) for o in range(22, 26)], [10, 10, 10, 246])
        self.assertEqual([byte_at(ip, o) for o in range(26, 30)], [16, 0, 0, 1])
        self.assertEqual(byte_at(ip, 30) << 8 | byte_at(ip, 31), 8014)
        self.assertEqual(byte_at(ip, 32) << 8 | byte_at(ip, 33), 50012)
        tail = fcs[fcs.index(0x9000):]
        for fc in (0x8092, 0x8006, 0x8001):
            self.assertIn(fc, tail)
        self.assertLess(tail.index(0x8092), tail.index(0x8006))
        rules = self.relay(b, 5)[rules0:]
        self.assertEqual(len(rules), 2, rules)
        self.assertTrue(rules[0][16:].startswith(le32(0x0A0A0AF6) + le16(8014)), rules[0])
        self.assertIn(le32(0x0A0A0A32) + le16(40000), rules[0])
        self.assertIn(le32(0x0A0A0A32) + le16(40001), rules[1])
        self.assertTrue(rules[0].endswith(le32(1)) and rules[1].endswith(le32(1)))

        # A second TX connect destroys and creates again.
        n1 = self.settled(b)
        t0 = time.monotonic()
        k.order(CALL_IDS[3], 0x42, TX3, slot=3)
        def rebuilt(l):
            fcs = [c[0] for c in l[n1:]]
            if 0x0010 not in fcs:
                return False
            return any(c[0] == 0x8001 and c[2][1] == 0x1419 for c in l[n1 + fcs.index(0x0010):])
        log = self.wait_log(b, rebuilt, what="the rebuilt connection")[n1:]
        self.assertGreaterEqual(time.monotonic() - t0, 0.2)
        fcs = [c[0] for c in log]
        self.assertLess(fcs.index(0x0011), fcs.index(0x0010))

        # Disconnect of both directions: destroyed, both rules deleted.
        dels0 = len(self.relay(b, 6))
        n2 = self.settled(b)
        k.order(CALL_IDS[3], 0x43, ie(26, 1, 3), slot=3)
        self.wait_log(b, lambda l: any(c[0] == 0x0011 for c in l[n2:]), what="the destroy")
        deadline = vmbench.Deadline(b, 5)
        while len(self.relay(b, 6)) - dels0 < 2 and deadline.left() > 0:
            time.sleep(0.05)
        dels = self.relay(b, 6)[dels0:]
        self.assertEqual(len(dels), 2, dels)
        self.assertEqual(dels[0][8:], le32(0x0A0A0A32) + le32(40000) + le32(0))
        self.assertEqual(dels[1][8:], le32(0x0A0A0A32) + le32(40001) + le32(0))

    def test_srtp_key_material_and_groups(self):
        b, k = self.bench()
        material = list(range(0xA0, 0xA0 + 22))
        n0 = self.settled(b)
        k.order(CALL_IDS[2], 0x42, TX3 + ie(86, 0x10) + ie(83, 0, 0, 0, 9) + ie(85, *material), slot=2)
        log = self.wait_log(b, lambda l: any(c[0] == 0x8201 for c in l[n0:]) and
                            any(c[0] == 0x8001 and c[2][1] == 0x1419 for c in l[n0:]), what="the SRTP key")[n0:]
        fcs = [c[0] for c in log]
        key = log[fcs.index(0x8201)][2]
        self.assertEqual([byte_at(key, o) for o in range(32, 48)], material[0:16])
        self.assertEqual([byte_at(key, o) for o in range(48, 62)], material[8:22])
        i = fcs.index(0x8201)
        self.assertEqual(fcs[i - 2:i], [0x8000, 0x8200])
        self.assertNotIn("%02x%02x%02x" % tuple(material[3:6]), read(b, "/var/bench/relay.log"))
        self.assertNotIn("%02X %02X %02X" % tuple(material[3:6]), b.console())
        # 40 bytes of key material: refused, nothing reaches the DSP.
        n1 = self.settled(b)
        k.order(CALL_IDS[4], 0x42, TX3 + ie(86, 0x10) + ie(83, 0, 0, 0, 9) + ie(85, *range(40)), slot=4)
        b.wait_console("V> connect refused: IE 85 of 40 bytes", timeout=10)

        # An RX connect to 239.1.2.3 registers the group once. What the
        # refused connect would have sent reaches the DSP before these.
        rx = ie(26, 1, 1) + ie(2, 239, 1, 2, 3) + ie(23, 0x9C, 0x40) + ie(27, 0)
        k.order(CALL_IDS[5], 0x42, rx, slot=5)
        k.order(CALL_IDS[6], 0x42, rx, slot=6)
        log = self.wait_log(b, lambda l: sum(1 for c in l[n1:] if c[0] == 0x8001 and c[2][1] == 0x1419) >= 2,
                            what="two enabled group channels")[n1:]
        self.assertEqual([c for c in log if c[0] in (0x8200, 0x8201)], [], "the refused connect reached the DSP")
        filters = [c for c in dsp_log(b)[n1:] if c[0] == 0x0111]
        self.assertEqual(len(filters), 1)
        self.assertEqual([byte_at(filters[0][2], o) for o in range(10, 16)], [0x01, 0x00, 0x5E, 0x01, 0x02, 0x03])

    def test_without_the_driver_the_dsp_side_is_set_up(self):
        b = vmbench.Bench(BUILD, dsp_args=["--log"])
        os.makedirs(b.file("/var/bench"), exist_ok=True)
        with open(b.file("/var/bench/relay.faults"), "w") as f:
            f.write("absent\n")
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.wait_console("VAINIT : dev(ipfilter) open fail!", timeout=30)
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0])
        n0 = self.settled(b)
        k.order(CALL_IDS[3], 0x42, TX3, slot=3)
        self.wait_log(b, lambda l: any(c[0] == 0x8001 and c[2][1] == 0x1419 for c in l[n0:]))
        self.assertEqual(read(b, "/var/bench/relay.log"), "")


if __name__ == "__main__":
    vmbench.run_tests()
