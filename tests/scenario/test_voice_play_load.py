"""Playback on the bench under load and misbehaviour: split frames of
codec 4, greetings in segments and music on hold, a recorded message played
back byte for byte, a DSP that withholds its answers or its drain, and eight
channels playing their own files at once."""

import os
import time

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import ie
from test_voice_dsp_startup import dsp_ask, dsp_log
from test_voice_play import PlayBench, padded, silence, usr, voice
from test_voice_record import record_body, write_wav


def dsp_now(b, cmd):
    """A sim-dsp command that has taken effect when this returns."""
    answer = dsp_ask(b, cmd)
    assert answer.startswith("ok"), (cmd, answer)


class VoicePlayLoad(PlayBench):
    def taken(self, k, ch):
        """Returns once the board's main loop has served the orders sent
        before: it serves them in turn, and answers a message check (0x22)
        from its handler."""
        n = len(k.events())
        k.order(CALL_IDS[ch], 0x22, [1, 0, 99], slot=ch)
        k.wait_code(0x22, after=n)

    def ends_trace(self, k, t0):
        """sim-kest's view of the end events and orders since t0, for a
        failure message: a repeat shows the same seq (dup), a second message
        a new seq."""
        with k.lock:
            got = [p for p in k.packets if p["at"] >= t0 and p["type"] == "0x22"
                   and kalipbench.code_of(p) in (0xA4, 0x22)]
        return "; ".join("+%.3fs code 0x%02x seq %d ref %d dup %s valid %s %s" % (
            p["at"] - t0, kalipbench.code_of(p), p["seq"], p["ref"], p["dup"], p["valid"], p["payload"][18:])
            for p in got)

    def test_codec4_greetings_and_music(self):
        b, k = self.bench()
        self.connect(b, k, 5, codec=4)
        g = voice(2400, 5)
        self.put(b, "/mnt/nand1/msg/5.usr", usr(g))
        n = self.play(k, 5, [1, 0, 5])
        self.assertEqual(self.ends(k, 5, n), [bytes([1, 0, 5])])
        rep = self.report(b)
        pairs = [(fc, ln) for _, fc, ln, _ in rep.cmds]
        self.assertEqual(pairs, [(0x9402, 252), (0x9403, 16)] * 20)
        self.assertEqual(self.plays(b)[-1], g + silence(2400))

        # Greeting 22 in the segments of 0x8A: type 2, then type 4.
        s2, s4 = voice(240, 6), voice(480, 7)
        self.put(b, "/mnt/nand1/msg/2_22.sys", s2)
        self.put(b, "/mnt/nand2/4_22.sys", s4)
        self.put(b, "/mnt/nand1/msg/8_22.sys", voice(240, 8))
        n = self.play(k, 5, [0, 0, 22, 0x8A])
        self.assertEqual(self.ends(k, 5, n), [bytes([0, 0, 22])])
        self.assertEqual(self.plays(b)[-1], s2 + s4 + silence(2400))

        # Music on hold loops until it is stopped, then one 164.
        m = voice(720, 9)
        self.put(b, "/mnt/nand1/msg/1_3.sys", m)
        before = len(self.plays(b))
        n = self.play(k, 5, [0, 0, 3, 1], code=0xA7)
        # Three rounds have been played before the stop, however slowly a
        # loaded machine feeds the DSP.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            p = self.plays(b)
            if len(p) > before and len(p[-1]) >= 3 * len(m):
                break
            time.sleep(0.1)
        self.no_more(k, n, 0xA4, 0, wait=0)
        k.order(CALL_IDS[5], 0xA4, [0, 0, 3, 1], slot=5)
        self.assertEqual(self.ends(k, 5, n), [bytes([0, 0, 3])])
        self.no_more(k, n, 0xA4, 1, wait=0.3)
        got = self.plays(b)[-1]
        self.assertGreaterEqual(len(got), 3 * len(m))
        self.assertEqual(got[:3 * len(m)], m * 3)

        # Music number 0 and a missing message: 166 alone.
        n = self.play(k, 5, [0, 0, 0, 1], code=0xA7)
        self.assertEqual(self.ends(k, 5, n, code=0xA6), [bytes([0, 0, 0])])
        n2 = self.play(k, 5, [1, 0, 99])
        self.assertEqual(self.ends(k, 5, n2, code=0xA6), [bytes([1, 0, 99])])
        self.no_more(k, n, 0xA4, 0, wait=0.3)

    def test_recorded_message_plays_back_identical(self):
        b, k = self.bench()
        with open(b.file("/var/bench/freekb"), "w") as f:
            f.write("/mnt/nand1/msg 50000\n/mnt/nand2 50000\n")
        v = voice(16000, 10)
        wav = b.file("/tmp/two-seconds.wav")
        write_wav(wav, v)
        rx = ie(26, 1, 1) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40) + ie(27, 0) + ie(44, 1)
        self.connect(b, k, 3, ies=rx)
        # The first connection after registration is the DSP's channel 0.
        b.sim_input("sim-dsp", "source 0 wav %s once\n" % wav)
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA1, record_body(5), slot=3)
        # The two seconds fill one 16,000-byte block, which the board writes
        # when the last of the voice has come: the stop goes after that, not
        # after a guess of how long the stream takes on a loaded machine.
        path = b.file("/mnt/nand1/msg/5.usr")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and (
                not os.path.exists(path) or os.path.getsize(path) < 132 + len(v)):
            time.sleep(0.05)
        k.order(CALL_IDS[3], 0xA2, [1, 0, 5], slot=3)
        self.assertEqual(kalipbench.elements(k.wait_code(0xA2, after=n)[0]), bytes([1, 0, 5]))
        n0 = len(dsp_log(b))
        k.order(CALL_IDS[3], 0x43, ie(26, 1, 1), slot=3)
        # The new connection once the DSP has destroyed the old channel.
        deadline = time.monotonic() + 10
        while 0x0011 not in [c[0] for c in dsp_log(b)[n0:]] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn(0x0011, [c[0] for c in dsp_log(b)[n0:]], "the disconnect destroyed no channel")
        self.connect(b, k, 3)
        n = self.play(k, 3, [1, 0, 5])
        self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 5])])
        self.assertEqual(self.plays(b)[-1], v + silence(1600))

    def test_withheld_answers_and_drain_end_once(self):
        b, k = self.bench()
        self.connect(b, k, 3)
        self.put(b, "/mnt/nand1/msg/8.usr", usr(voice(1600, 11)))
        threads0 = self.board_threads(b)
        # The drain never comes: the stop ends the play, once.
        dsp_now(b, "nodrain 1")
        n0 = len(dsp_log(b))
        n = self.play(k, 3, [1, 0, 8])
        deadline = time.monotonic() + 10
        while 0x9405 not in [c[0] for c in dsp_log(b)[n0:]] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.no_more(k, n, 0xA4, 0, wait=0.3)
        k.order(CALL_IDS[3], 0xA4, [1, 0, 8], slot=3)
        self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 8])])
        self.no_more(k, n, 0xA4, 1)
        dsp_now(b, "nodrain 0")
        # No answer to a frame: the stop ends it all the same.
        dsp_now(b, "noack 1")
        n0 = len(dsp_log(b))
        t0 = time.monotonic()
        n = self.play(k, 3, [1, 0, 8])
        # The first frame has come and waits for its answer.
        self.assertTrue(vmbench.wait_until(b, lambda: {0x9402, 0x9403} & {c[0] for c in dsp_log(b)[n0:]}, 10),
                        "no frame reached the DSP")
        self.no_more(k, n, 0xA4, 0, wait=0)
        k.order(CALL_IDS[3], 0xA4, [1, 0, 8], slot=3)
        # The answers go once the board has taken the stop. Let go before,
        # the play may run to its end first on a loaded machine, and the
        # stop of a channel that plays nothing is answered with a 164 too.
        self.taken(k, 3)
        dsp_now(b, "noack 0")
        self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 8])], self.ends_trace(k, t0))
        self.no_more(k, n, 0xA4, 1, trace=lambda: self.ends_trace(k, t0))
        # Both threads were reaped.
        deadline = time.monotonic() + 5
        while self.board_threads(b) != threads0 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.board_threads(b), threads0)

    def test_eight_channels_at_once(self):
        b, k = self.bench()
        socks = [self.listener(b, ch) for ch in range(8)]
        files = [voice(4000 + 320 * ch, 20 + ch) for ch in range(8)]
        for ch in range(8):
            self.connect(b, k, ch)
            self.put(b, "/mnt/nand1/msg/%d.usr" % (30 + ch), usr(files[ch]))
        n = len(k.events())
        for ch in range(8):
            k.order(CALL_IDS[ch], 0xA3, [1, 0, 30 + ch], slot=ch)
        ends = self.ends(k, 0, n, count=8)
        self.assertEqual(sorted(ends), sorted(bytes([1, 0, 30 + ch]) for ch in range(8)))
        self.no_more(k, n, 0xA4, 8)
        for ch in range(8):
            want = padded(files[ch], 160) + silence(1600)
            got = b"".join(p[12:] for p in self.rtp(socks[ch], len(want) // 160))
            self.assertEqual(got, want, "channel %d" % ch)
        # The DSP's own channels (0 to 7 in the order of the connects).
        for msp in range(8):
            self.assertEqual(self.plays(b, msp)[-1], padded(files[msp], 160) + silence(1600))

if __name__ == "__main__":
    vmbench.run_tests()
