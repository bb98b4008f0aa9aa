"""Channel states and existence checks on the bench with sim-kest and
sim-dsp: the channel-state order (0x02) releases a playing and a recording
channel as their stops would, without their end reports, and answers the
eight states; the existence order (0x22) answers from both volumes and the
prompt sets; the station-range deletion (0xB1) removes the stations'
messages in the background."""

import os
import struct
import time
import unittest

import kalipbench
import mailbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import ie

BUILD = vmbench.build_arg()


def connect_order(direction, ch):
    return (ie(26, 1, direction) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40 + 2 * ch) + ie(27, 0) + ie(44, 1) +
            (ie(82, 0x11, 0x22, 0x33, 0x40 + ch) if direction == 2 else []))


def voice(n, seed=0):
    return bytes(((i + seed) * 13 + 5) & 0xFF for i in range(n))


def write_wav(path, data):
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 7, 1, 8000, 8000, 1, 8) + b"data" + struct.pack("<I", len(data)) + data)


class VoiceStates(unittest.TestCase):
    def bench(self):
        b = vmbench.Bench(BUILD, dsp_args=["--log"])
        os.makedirs(b.file("/tmp"), exist_ok=True)
        open(b.file("/tmp/new_nand"), "w").close()
        k = kalipbench.start_registered(self, b)
        with open(b.file("/var/bench/freekb"), "w") as f:
            f.write("/mnt/nand1/msg 50000\n/mnt/nand2 50000\n")
        return b, k

    def dsp_log(self, b):
        """(MSP channel, type, function code, words) of the commands the DSP got."""
        return [(c.ch, c.type, c.fc, c.words) for c in vmbench.dsp_commands(b)]

    def until(self, b, pred, timeout, what):
        deadline = vmbench.Deadline(b, timeout)
        while deadline.left() > 0:
            v = pred()
            if v:
                return v
            time.sleep(0.05)
        self.fail("timed out waiting for " + what)

    def test_state_order_releases_play_and_record(self):
        b, k = self.bench()
        pid = b.host_pid()
        self.assertIsNotNone(pid)
        threads0 = len(os.listdir("/proc/%d/task" % pid))
        for name in ("1_40.sys", "1_41.sys"):
            with open(b.file("/mnt/nand1/msg/" + name), "wb") as f:
                f.write(voice(80000, len(name)))   # 10 s each
        heard = voice(107 * 160, 3)
        write_wav(b.file("/tmp/in.wav"), heard)
        # Channel 3 connects first: the DSP's channel 0; then 0 and 6.
        for ch, direction in ((3, 1), (0, 2), (6, 2)):
            k.order(CALL_IDS[ch], 0x42, connect_order(direction, ch), slot=ch)
            time.sleep(0.3)
        b.sim_input("sim-dsp", "source 0 wav %s once\n" % b.file("/tmp/in.wav"))
        k.order(CALL_IDS[3], 0xA1, [1, 0, 9], slot=3)
        k.order(CALL_IDS[0], 0xA3, [0, 0, 40, 1], slot=0)
        k.order(CALL_IDS[6], 0xA3, [0, 0, 41, 1], slot=6)
        # Every indication of the source was answered, so stored: one block
        # on the file, the rest in the channel's buffer.
        answers = lambda: [c for c in self.dsp_log(b) if c[0] == 0 and c[1] == 5 and c[2] in (0x9402, 0x9403)]
        self.until(b, lambda: len(answers()) >= 107, 15, "107 answered voice indications")
        self.assertEqual(os.path.getsize(b.file("/mnt/nand1/msg/9.usr")), 132 + 16000)
        self.until(b, lambda: len(os.listdir("/proc/%d/task" % pid)) == threads0 + 2, 5, "two playback threads")
        msp0 = 1   # the DSP's channels are numbered as they were made
        played = {c[0] for c in self.dsp_log(b) if c[1] == 0 and c[2] in (0x9402, 0x9403)}
        self.assertEqual(played, {1, 2})

        n = len(k.events())
        log0 = len(self.dsp_log(b))
        k.order(CALL_IDS[0], 0x02, [1, 2, 2, 1, 1, 1, 2, 2])
        ev = k.wait_code(0x02, after=n)[0]
        self.assertEqual(ev[:4], CALL_IDS[0])
        self.assertEqual(kalipbench.elements(ev), bytes([1, 1, 1, 1, 1, 1, 2, 1]))

        # Every byte stored before the release is on the file, written by
        # the recording's end, which runs beside the answer.
        path = b.file("/mnt/nand1/msg/9.usr")
        self.until(b, lambda: os.path.getsize(path) == 132 + len(heard), 5, "the recording written out")
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 132 + len(heard))
        self.assertTrue(data[132:] == heard)
        # Channel 0's playback thread is reaped; channel 6 still plays.
        self.until(b, lambda: len(os.listdir("/proc/%d/task" % pid)) == threads0 + 1, 5, "channel 0's thread reaped")
        held = []
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                held.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
            except OSError:
                pass
        self.assertFalse([p for p in held if p.endswith("/9.usr") or p.endswith("/1_40.sys")], held)
        self.assertTrue([p for p in held if p.endswith("/1_41.sys")], held)

        # Both DSP channels were switched to VoP (0x9400, mode 0) and idle (0x8000).
        def switched(msp):
            log = self.dsp_log(b)[log0:]
            vop = [i for i, c in enumerate(log) if c[0] == msp and c[2] == 0x9400 and c[3][1] & 0xFF == 0]
            idle = [i for i, c in enumerate(log) if c[0] == msp and c[2] == 0x8000 and c[3][1] == 0]
            return vop and idle and idle[-1] > vop[0]
        for msp in (0, msp0):
            self.until(b, lambda: switched(msp), 3, "VoP and idle on DSP channel %d" % msp)

        time.sleep(0.5)
        ends = [m for m in k.events()[n:] if (m[6] == 0xA4 and m[:4] == CALL_IDS[0]) or
                (m[6] == 0xA2 and m[:4] == CALL_IDS[3])]
        self.assertEqual(ends, [])
        # Channel 6 goes on to its own end when stopped.
        k.order(CALL_IDS[6], 0xA4, [0, 0, 41, 1], slot=6)
        end = k.wait_code(0xA4, after=n)[0]
        self.assertEqual(end[:4], CALL_IDS[6])

    def test_existence_and_station_deletion(self):
        b, k = self.bench()
        root = b.root
        os.makedirs(b.file("/mnt/nand1/msg/5"), exist_ok=True)
        open(b.file("/mnt/nand2/4_8.sys"), "wb").close()
        open(b.file("/mnt/nand1/msg/5/33.ppt"), "wb").close()
        cases = [([0, 0, 8, 4], 0x01),     # greeting 4_8.sys on the second volume only
                 ([1, 0, 12], 0x10),       # no user message 12
                 ([17, 0, 33, 5], 0x11),   # prompt 33 of set 5
                 ([17, 0, 34, 5], 0x10),
                 ([9, 0, 8, 4], 0x90)]     # no such type
        for body, want in cases:
            n = len(k.events())
            k.order(CALL_IDS[2], 0x22, body, slot=2)
            ev = k.wait_code(0x22, after=n)[0]
            self.assertEqual(ev[:4], CALL_IDS[2])
            self.assertEqual(kalipbench.elements(ev), bytes([want]), body)

        for num in (299, 300, 305, 310, 311, 405):
            mailbench.write_msg(root, num, str(num), b"\x7f" * 100)
        # A last station of 0, or none: nothing is queued.
        k.order(CALL_IDS[0], 0xB1, ie(21, 1, 0x90) + ie(22, 0, 0))
        k.order(CALL_IDS[0], 0xB1, ie(21, 1, 0x90))
        # Stations 300 to 310.
        k.order(CALL_IDS[0], 0xB1, ie(21, 1, 0x2C) + ie(22, 1, 0x36))
        self.until(b, lambda: not any(mailbench.exists(root, m) for m in (300, 305, 310)), 15,
                   "messages of stations 300 to 310 removed")
        for m in (299, 311, 405):
            self.assertTrue(mailbench.exists(root, m), m)


if __name__ == "__main__":
    vmbench.run_tests()
