"""Recording on the bench with sim-kest and sim-dsp: after an RX connect a
user message is recorded from the DSP's voice stream with its 132-byte
header, stopped by the call server's order; a volume that runs full in the
middle of a recording ends it with the memory-full report; full volumes
refuse a record order."""

import os
import struct
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import ie
from test_voice_dsp_startup import dsp_ask, dsp_log

BUILD = vmbench.build_arg()

RX3 = ie(26, 1, 1) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40) + ie(27, 0) + ie(44, 1)


def record_body(num):
    return ([1, num >> 8, num & 0xFF] + ie(1, 0x04, 0xD2, 0x00, 0x00, 0x12, 0x34) +
            ie(3, *b"0212345678", 0) + ie(11, 5, 3, 12, 1) + ie(12, 14, 7, 9) + ie(16, 0))


def voice(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def write_wav(path, data):
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 50 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHHH", 18, 7, 1, 8000,
                                                                                          8000, 1, 8, 0))
        f.write(b"fact" + struct.pack("<II", 4, len(data)) + b"data" + struct.pack("<I", len(data)) + data)


class RecordBench:
    """A board of prog with sim-dsp and sim-kest, registered, on a fresh NAND
    whose free space the test sets; shared with the older program's tests."""
    prog = "vmboard"

    def bench(self):
        b = vmbench.Bench(BUILD, prog=self.prog, dsp_args=["--log"])
        # A fresh NAND: the boot check keeps the voice directories.
        os.makedirs(b.file("/tmp"), exist_ok=True)
        open(b.file("/tmp/new_nand"), "w").close()
        return b, kalipbench.start_registered(self, b)

    def connect(self, b, k, ies, ch=3, reached=lambda c: c[0] == 0x8001):
        """Orders channel ch connected; returns once the DSP got a command of
        the connect (one that reached holds for)."""
        n0 = len(dsp_log(b))
        k.order(CALL_IDS[ch], 0x42, ies, slot=ch)
        deadline = vmbench.Deadline(b, 10)
        while deadline.left() > 0:
            if any(reached(c) for c in dsp_log(b)[n0:]):
                return
            time.sleep(0.05)
        self.fail("the connect of channel %d did not reach the DSP: %r" % (ch, [hex(c[0]) for c in dsp_log(b)][-40:]))

    def space(self, b, kb1, kb2):
        with open(b.file("/var/bench/freekb"), "w") as f:
            f.write("/mnt/nand1/msg %d\n/mnt/nand2 %d\n" % (kb1, kb2))

    def size(self, b, path):
        p = b.file(path)
        return os.path.getsize(p) if os.path.exists(p) else -1


class VoiceRecord(RecordBench, unittest.TestCase):
    def wait_size(self, b, path, want, timeout=15):
        deadline = vmbench.Deadline(b, timeout)
        while deadline.left() > 0 and self.size(b, path) != want:
            time.sleep(0.05)
        return self.size(b, path)

    def test_user_message_recorded_with_its_header(self):
        b, k = self.bench()
        self.space(b, 50000, 50000)
        wav = b.file("/tmp/five-seconds.wav")
        write_wav(wav, voice(40000))
        self.connect(b, k, RX3)
        # The first connection after registration is the DSP's channel 0.
        b.sim_input("sim-dsp", "source 0 wav %s once\n" % wav)
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA1, record_body(5), slot=3)
        # Two blocks of 16,000 bytes are written while the voice comes; the
        # rest waits in the buffer for the stop.
        self.assertEqual(self.wait_size(b, "/mnt/nand1/msg/5.usr", 132 + 32000), 132 + 32000)
        # The rest of the stream (5 s) comes; the file stays as it is.
        deadline = vmbench.Deadline(b, 15)
        while dsp_ask(b, "sourceends") != "ok 1":
            self.assertGreater(deadline.left(), 0, "the stream did not end")
            time.sleep(0.05)
        self.assertEqual(self.size(b, "/mnt/nand1/msg/5.usr"), 132 + 32000)
        k.order(CALL_IDS[3], 0xA2, [1, 0, 5], slot=3)
        ev = k.wait_code(0xA2, after=n)[0]
        self.assertEqual(kalipbench.elements(ev), bytes([1, 0, 5]))
        with open(b.file("/mnt/nand1/msg/5.usr"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 132 + 40000)
        h = data[:132]
        self.assertEqual(h[0:10], b"1234\0\0" + bytes([0x34, 0x12, 0, 0]))
        self.assertEqual(h[20:31], b"0212345678\0")
        self.assertEqual(h[44:50], b"empty\0")
        self.assertEqual(h[84], 0)
        self.assertEqual(h[85:124], b"\xff" * 39)
        self.assertEqual(h[124:132], bytes([5, 3, 12, 1, 14, 7, 9, 0]))
        self.assertEqual(data[132:], voice(40000))

    def test_full_volumes(self):
        b, k = self.bench()
        self.space(b, 50000, 30000)
        self.connect(b, k, RX3)
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA1, record_body(6), slot=3)
        self.assertEqual(self.wait_size(b, "/mnt/nand1/msg/6.usr", 132 + 16000), 132 + 16000, b.console()[-3000:])
        self.space(b, 16900, 30000)
        full = k.wait_code(0xA7, after=n, timeout=10)[0]
        self.assertEqual(kalipbench.elements(full), bytes([1, 0, 6, 1]))
        end = k.wait_code(0xA2, after=n)[0]
        self.assertEqual(kalipbench.elements(end), bytes([1, 0, 6]))
        size = self.size(b, "/mnt/nand1/msg/6.usr")
        self.assertGreaterEqual(size, 132 + 32000)
        self.assertFalse(b.gpio()["leds"]["memory"], b.gpio())

        self.space(b, 16300, 16100)
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA1, record_body(7), slot=3)
        full = k.wait_code(0xA7, after=n)[0]
        self.assertEqual(kalipbench.elements(full), bytes([1, 0, 7, 3]))
        k.wait_code(0xA2, after=n)
        b.wait_gpio(lambda s: s["leds"]["memory"], what="the memory LED on")
        self.assertFalse(os.path.exists(b.file("/mnt/nand1/msg/7.usr")))
        self.assertFalse(os.path.exists(b.file("/mnt/nand2/7.usr")))


if __name__ == "__main__":
    vmbench.run_tests()
