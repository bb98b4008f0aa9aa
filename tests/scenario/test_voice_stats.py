"""Statistics reports and DSP alarms on the bench with sim-kest and sim-dsp
(1 ms ticks, so a statistics cycle is 67 ms): packet reports of eth0 from the
board's interface counters, the five request slots, voice reports that sum
the channels' increases (a channel torn down folded in once, the counters of
played and recorded frames), the line status, and the DSP's alerts and
refused commands as alarms. Report bytes are worked out by hand."""

import os
import struct
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import ie

BUILD = vmbench.build_arg()
PASSWORD = "maint"
MSID = [0xDE, 0xAD, 0xBE, 0xEF]
CYCLE_S = 0.067   # 67 ticks of 1 ms at the least

NETDEV = ("Inter-|   Receive                                                |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls"
          " carrier compressed\n"
          " veth0: 111 1 1 1 1 1 1 1 111 1 1 1 1 1 1 1\n"
          "eth0.5: 222 2 2 2 2 2 2 2 222 2 2 2 2 2 2 2\n"
          "  eth0: 4294967396 70000 3 4 5 6 7 8 5000000000 80000 9 10 11 12 13 14\n"
          "eth0:1: 333 3 3 3 3 3 3 3 333 3 3 3 3 3 3 3\n")
PACKET_COUNTERS = (struct.pack(">QQ", 70000, 4294967396) + struct.pack(">6I", 3, 4, 5, 6, 7, 8) +
                   struct.pack(">QQ", 80000, 5000000000) + struct.pack(">6I", 9, 10, 11, 12, 13, 14))


def request(item, period, count, more=(), msid=MSID):
    return ie(1, *msid) + ie(2, 1) + ie(3, item) + ie(4, period) + ie(5, count >> 8, count & 0xFF) + list(more)


def head(item, period, before, length, msid=MSID):
    return bytes(ie(1, *msid) + ie(3, item) + ie(4, period) + ie(5, before >> 8, before & 0xFF) + [6, length])


def voice_report(period, before, counters):
    return head(2, period, before, 32) + struct.pack(">8I", *counters)


def tx_connect(ch):
    return (ie(26, 1, 2) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40 + 2 * ch) + ie(27, 0) + ie(44, 1) +
            ie(82, 0x11, 0x22, 0x33, 0x40 + ch))


def rx_connect(ch):
    return ie(26, 1, 1) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40 + 2 * ch) + ie(27, 0) + ie(44, 1)


def write_wav(path, data):
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 7, 1, 8000, 8000, 1, 8) + b"data" + struct.pack("<I", len(data)) + data)


def dsp_settled(b):
    """Returns once sim-dsp has handled every line sent to it so far: it
    takes its input in order and answers a capture request in its log."""
    path = b.file("/tmp/settled-%d" % time.monotonic_ns())
    b.sim_input("sim-dsp", "capture 9999 " + path)
    log = b.file("/var/bench/sim-dsp.log")
    deadline = vmbench.Deadline(b, 30)
    while deadline.left() > 0:
        with open(log) as f:
            if path in f.read():
                return
        time.sleep(0.05)
    raise AssertionError("sim-dsp did not take its input")


def connect(k, ch, ies):
    """Orders channel ch connected; returns once the board has done it. The
    main loop serves orders one after the other and the connect waits for
    the DSP's answer to each of its commands, so a line status asked for
    next comes once the DSP has the channel. (sim-dsp prints its log some
    time after it takes a command: a command of the connect before, seen
    late, tells nothing of this one.)"""
    k.order(CALL_IDS[ch], 0x42, ies, slot=ch)
    n = len(k.events())
    k.order(CALL_IDS[0], 0x91, ie(1, 1))
    line = kalipbench.elements(k.wait_code(0x91, after=n)[0])
    if line[14 + ch] != 1:
        raise AssertionError("channel %d is not connected: %s" % (ch, line.hex()))


class VoiceStats(unittest.TestCase):
    def bench(self):
        b = vmbench.Bench(BUILD, dsp_args=["--log"], env={"VMB_TICK_MS": "1"})
        os.makedirs(b.file("/tmp"), exist_ok=True)
        open(b.file("/tmp/new_nand"), "w").close()
        os.makedirs(b.file("/proc/net"), exist_ok=True)
        with open(b.file("/proc/net/dev"), "w") as f:
            f.write(NETDEV)
        k = kalipbench.start_registered(self, b)
        with open(b.file("/var/bench/freekb"), "w") as f:
            f.write("/mnt/nand1/msg 50000\n/mnt/nand2 50000\n")
        return b, k

    def login(self, b):
        vmbench.console_password(b, PASSWORD)

    def command(self, b, text, expect="main> "):
        m = b.mark()
        b.type(text + "\r")
        return b.wait_console(expect, since=m)

    def timed(self, k, code, after):
        """(time, elements) of the board's messages of a code from index after."""
        return [(t, kalipbench.elements(m)) for t, m in k.timed_events()[after:] if m[6] == code]

    def test_packet_reports_and_the_five_slots(self):
        b, k = self.bench()
        n = len(k.events())
        k.order(CALL_IDS[0], 0x90, request(1, 2, 4))
        k.wait_code(0x90, count=4, after=n, timeout=30)
        # No fifth within twice the twenty cycles of one period.
        time.sleep(20 * CYCLE_S * 2)
        got = self.timed(k, 0x90, n)
        self.assertEqual(len(got), 4, "no fifth report")
        for i, (_, r) in enumerate(got):
            self.assertEqual(r, head(1, 2, i, 80) + PACKET_COUNTERS, "report %d" % i)
        for (t0, _), (t1, _) in zip(got, got[1:]):
            self.assertGreaterEqual(t1 - t0, 20 * CYCLE_S * 0.9)
        for m in k.events()[n:]:
            if m[6] == 0x90:
                self.assertEqual(m[:4], CALL_IDS[0])

        # The slot is free again: five requests run, a sixth is refused.
        self.login(b)
        self.command(b, "nms", "nms trace enabled")
        n = len(k.events())
        for s in range(5):
            k.order(CALL_IDS[0], 0x90, request(1, 200, 10, msid=[0, 0, 0, s]))
        k.wait_code(0x90, count=5, after=n)
        m = b.mark()
        k.order(CALL_IDS[0], 0x90, request(1, 200, 10, msid=[0, 0, 0, 9]))
        b.wait_console("MAXIMUM NMS Stats over", since=m)
        kalipbench.served(k)
        self.assertEqual(len(self.timed(k, 0x90, n)), 5)
        m = b.mark()
        self.command(b, "nmsst", "NmsStatData[04].MSID   = 4000000")
        b.wait_console("NmsPacketData[04].RxPkts = 70000", since=m)

    def test_voice_reports_sum_the_increases(self):
        b, k = self.bench()
        # Channel 0 is the DSP's channel 0, channel 4 its channel 1.
        for ch in (0, 4):
            connect(k, ch, tx_connect(ch))
        for line in ("vstat 0 12 10", "vstat 0 17 20", "vstat 0 37 1", "vstat 1 12 100", "vstat 1 14 2",
                     "vstat 1 19 1", "vstat 1 42 3", "vstat 1 27 7"):
            b.sim_input("sim-dsp", line)
        dsp_settled(b)
        n = len(k.events())
        k.order(CALL_IDS[0], 0x90, request(2, 2, 1000, ie(48, 2) + ie(49, 0, 4)))
        first = k.wait_code(0x90, after=n)[0]
        self.assertEqual(kalipbench.elements(first), voice_report(2, 0, [110, 20, 3, 0, 0, 0, 7, 4]))
        # Both increase; channel 4 is torn down (folded in once), made again
        # (counting from zero) and grows once more.
        b.sim_input("sim-dsp", "vstat 0 12 5")
        b.sim_input("sim-dsp", "vstat 1 12 50")
        dsp_settled(b)
        torn = len(k.events())
        k.order(CALL_IDS[4], 0x43, ie(26, 1, 3), slot=4)
        # A report while channel 4 is down; a loaded board may take longer
        # than the period.
        k.wait_code(0x90, after=torn, timeout=30)
        connect(k, 4, tx_connect(4))
        b.sim_input("sim-dsp", "vstat 1 12 7")
        dsp_settled(b)
        k.order(CALL_IDS[0], 0x90, ie(1, *MSID) + ie(2, 0))
        deadline = vmbench.Deadline(b, 10)
        while deadline.left() > 0:
            got = [r for _, r in self.timed(k, 0x90, n)]
            if got and got[-1][16:] == voice_report(2, 0, [172, 20, 3, 0, 0, 0, 7, 4])[16:]:
                break
            time.sleep(0.05)
        got = [r for _, r in self.timed(k, 0x90, n)]
        self.assertGreaterEqual(len(got), 3)
        self.assertEqual(got[-1], voice_report(2, len(got) - 1, [172, 20, 3, 0, 0, 0, 7, 4]))
        tx = [struct.unpack(">I", r[18:22])[0] for r in got]
        self.assertEqual(tx, sorted(tx))
        self.assertTrue(set(tx) <= {110, 115, 165, 172}, tx)
        for i, r in enumerate(got):
            self.assertEqual(len(r), 50)
            self.assertEqual(r[14:16], bytes([i >> 8, i & 0xFF]))

    def test_frames_played_and_recorded_are_counted(self):
        b, k = self.bench()
        # Channel 1 plays (the DSP's channel 0), channel 2 records (its 1).
        connect(k, 1, tx_connect(1))
        connect(k, 2, rx_connect(2))
        with open(b.file("/mnt/nand1/msg/1_5.sys"), "wb") as f:
            f.write(bytes(range(256)) * 6 + bytes(64))   # 1,600 bytes: 10 frames
        write_wav(b.file("/tmp/in.wav"), bytes(8 * 160))
        b.sim_input("sim-dsp", "source 1 wav %s once" % b.file("/tmp/in.wav"))
        dsp_settled(b)
        n = len(k.events())
        k.order(CALL_IDS[0], 0x90, request(2, 200, 10, ie(48, 0) + ie(49, 1, 2)))
        first = k.wait_code(0x90, after=n)[0]
        self.assertEqual(kalipbench.elements(first), voice_report(200, 0, [0] * 8))
        k.order(CALL_IDS[2], 0xA1, [1, 0, 8], slot=2)
        k.order(CALL_IDS[1], 0xA3, [0, 0, 5, 1], slot=1)
        k.wait_code(0xA4, after=n, timeout=15)
        deadline = vmbench.Deadline(b, 10)
        while deadline.left() > 0 and os.path.getsize(b.file("/mnt/nand1/msg/8.usr")) < 132 + 8 * 160:
            time.sleep(0.05)
        k.order(CALL_IDS[2], 0xA2, [1, 0, 8], slot=2)
        k.wait_code(0xA2, after=n)
        m = len(k.events())
        k.order(CALL_IDS[0], 0x90, ie(1, *MSID) + ie(2, 0))
        last = k.wait_code(0x90, after=m)[0]
        # Ten frames of the greeting and ten of silence; eight recorded.
        self.assertEqual(kalipbench.elements(last), voice_report(200, 1, [20, 8, 0, 0, 0, 0, 0, 0]))

    def test_line_status_and_alarms(self):
        b, k = self.bench()
        for ch in (2, 7):
            connect(k, ch, tx_connect(ch))
        n = len(k.events())
        k.order(CALL_IDS[0], 0x91, ie(1, 1))
        line = k.wait_code(0x91, after=n)[0]
        self.assertEqual(line[:4], CALL_IDS[0])
        self.assertEqual(kalipbench.elements(line),
                         bytes([1, 1, 1, 2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 3, 1, 1, 4, 8, 0, 0, 1, 0, 0, 0, 0, 1]))

        n = len(k.events())
        b.sim_input("sim-dsp", "alert 1234")
        alarm = k.wait_code(0x92, after=n)[0]
        self.assertEqual(alarm[:4], CALL_IDS[0])
        self.assertEqual(kalipbench.elements(alarm), bytes([1, 1, 3, 2, 1, 0xFF, 3, 2, 0x12, 0x34]))

        # Eleven alerts while the main loop stands still: ten are sent.
        kalipbench.served(k)
        n = len(k.events())
        b.stall()
        # Nothing tells when the stall takes hold, nor when the board has
        # taken all eleven: the main loop is given time for both.
        time.sleep(0.2)
        b.sim_input("sim-dsp", "alert 77 b")
        dsp_settled(b)
        time.sleep(0.3)
        b.resume()
        k.wait_code(0x92, count=10, after=n)
        # No eleventh within ten cycles.
        time.sleep(10 * CYCLE_S)
        alarms = [r for _, r in self.timed(k, 0x92, n)]
        self.assertEqual(alarms, [bytes([1, 1, 3, 2, 1, 0xFF, 3, 2, 0, 0x77])] * 10)

        # A PHY register write that the DSP refuses with status 5.
        b.sim_input("sim-dsp", "refuse 9330 5")
        dsp_settled(b)
        self.login(b)
        n = len(k.events())
        self.command(b, "linkset 100 full")
        refused = k.wait_code(0x92, after=n, timeout=15)
        for r in [kalipbench.elements(m) for m in refused]:
            self.assertEqual(r[0:3], bytes([1, 1, 5]))
            self.assertEqual(r[6:10], bytes([3, 2, 0, 5]))


if __name__ == "__main__":
    vmbench.run_tests()
