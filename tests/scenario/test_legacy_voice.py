"""The older program's voice engine on the bench with sim-kest and sim-dsp:
a connect sends the voice options with 0x39 in the low byte; a recording
whose volume falls to the 15,488 KB reserve is stopped by the record thread
with 167 and 162; a refused start answers memory state 3; a played message
ends with 164 and no drain command reaches the DSP."""

import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import TX3, ie
from test_voice_dsp_startup import dsp_log, read
from test_voice_record import RX3, RecordBench, record_body, voice, write_wav

BUILD = vmbench.build_arg()


class LegacyVoice(RecordBench, unittest.TestCase):
    prog = "vmboard-legacy"

    def wait_size_at_least(self, b, path, want, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.size(b, path) < want:
            time.sleep(0.05)
        return self.size(b, path)

    def test_record_to_the_reserve(self):
        b, k = self.bench()
        self.space(b, 40000, 15488)
        wav = b.file("/tmp/voice.wav")
        write_wav(wav, voice(40000))
        self.connect(b, k, RX3, reached=lambda c: c[0] == 0x8001 and c[2][1] & 0xFF == 0x39)
        b.sim_input("sim-dsp", "source 0 wav %s once\n" % wav)
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA1, record_body(6), slot=3)
        self.assertGreaterEqual(self.wait_size_at_least(b, "/mnt/nand1/msg/6.usr", 132 + 16000), 132 + 16000)
        self.space(b, 15488, 15488)
        full = k.wait_code(0xA7, after=n, timeout=10)[0]
        self.assertEqual(kalipbench.elements(full), bytes([1, 0, 6, 3]))
        end = k.wait_code(0xA2, after=n)[0]
        self.assertEqual(kalipbench.elements(end), bytes([1, 0, 6]))
        b.wait_gpio(lambda s: s["leds"]["memory"], what="the memory LED on")

        # Nothing above the reserve on either volume: refused as full.
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA1, record_body(7), slot=3)
        full = k.wait_code(0xA7, after=n)[0]
        self.assertEqual(kalipbench.elements(full), bytes([1, 0, 7, 3]))
        k.wait_code(0xA2, after=n)
        self.assertEqual(self.size(b, "/mnt/nand1/msg/7.usr"), -1)

    def test_play_ends_without_a_drain(self):
        b, k = self.bench()
        self.space(b, 40000, 40000)
        with open(b.file("/mnt/nand1/msg/8.usr"), "wb") as f:
            f.write(bytes(44) + b"empty\0" + bytes(34) + bytes(1) + b"\xff" * 39 + bytes(8) + voice(3200))
        self.connect(b, k, TX3)
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA3, [1, 0, 8], slot=3)
        end = k.wait_code(0xA4, after=n, timeout=10)[0]
        self.assertEqual(kalipbench.elements(end), bytes([1, 0, 8]))
        time.sleep(0.3)
        self.assertFalse([c for c in dsp_log(b) if c[0] == 0x9405])
        self.assertTrue([c for c in dsp_log(b) if c[0] in (0x9402, 0x9403)], "no voice frames were played")

        # A disconnect without IE 26 still removes the channel's rules.
        dels0 = len(self.relay(b, 6))
        k.order(CALL_IDS[3], 0x43, [], slot=3)
        deadline = time.monotonic() + 5
        while len(self.relay(b, 6)) - dels0 < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreaterEqual(len(self.relay(b, 6)) - dels0, 2, read(b, "/var/bench/relay.log")[-2000:])

    def relay(self, b, code):
        head = "request %d " % code
        return [l for l in read(b, "/var/bench/relay.log").splitlines() if l.startswith(head)]


if __name__ == "__main__":
    vmbench.run_tests()
