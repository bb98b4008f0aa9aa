"""Eight plays stopped by their orders at once, in both programs: each
channel's playback thread sends its ten frames of silence, puts the DSP
channel to VoP and idle and reports its 164 while the main loop goes on with
the next order, so the stops end side by side instead of one after another
(about 220 ms each at 20 ms frames, which one after another makes 1.8 s for
the last)."""

import os
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from kalipcodes import KLP_EVT_FREE_MEMORY, KLP_ORD_CURRENT_MEMORY
from test_voice_play import tx, voice
from test_voice_record import RecordBench

BUILD = vmbench.build_arg()


def dsp_cmds(b):
    """(channel, fc, length, words) of every command the DSP got, in order;
    the words are those from command byte 6 on."""
    return [(c.ch, c.fc, c.len, c.words) for c in vmbench.dsp_commands(b)]


class VoiceStops(RecordBench, unittest.TestCase):
    def connect(self, b, k, ch):
        n0 = len(dsp_cmds(b))
        k.order(CALL_IDS[ch], 0x42, tx(), slot=ch)
        if vmbench.wait_until(b, lambda: any(fc == 0x8001 for _, fc, _, _ in dsp_cmds(b)[n0:]), 10):
            return
        self.fail("the connect of channel %d did not reach the DSP" % ch)

    def test_eight_stops_end_side_by_side(self):
        b, k = self.bench()
        for d in ("/mnt/nand1/msg", "/mnt/nand2"):
            os.makedirs(b.file(d), exist_ok=True)
        # Connected in channel order: the DSP's channels are 0 to 7 alike.
        for ch in range(8):
            self.connect(b, k, ch)
            with open(b.file("/mnt/nand1/msg/1_%d.sys" % (10 + ch)), "wb") as f:
                f.write(voice(16000, 40 + ch))
        for ch in range(8):
            k.order(CALL_IDS[ch], 0xA7, [0, 0, 10 + ch, 1], slot=ch)
        # Every channel has streamed for a while: its playout is full.
        deadline = vmbench.Deadline(b, 20)
        while deadline.left() > 0:
            frames = [0] * 8
            for ch, fc, ln, _ in dsp_cmds(b):
                if fc == 0x9403 and ln > 20 and ch < 8:
                    frames[ch] += 1
            if min(frames) >= 20:
                break
            time.sleep(0.05)
        self.assertGreaterEqual(min(frames), 20, frames)
        n = len(k.events())
        n_cmds = len(dsp_cmds(b))
        sent = {}
        for ch in range(8):
            sent[ch] = time.monotonic()
            k.order(CALL_IDS[ch], 0xA4, [0, 0, 10 + ch, 1], slot=ch)
        k.wait_code(0xA4, count=8, after=n, timeout=20)
        # An end the stop's handler reported beside the thread's went out
        # before the answer to an order sent after it.
        n_after = len(k.events())
        k.order(CALL_IDS[0], KLP_ORD_CURRENT_MEMORY, [], slot=0)
        k.wait_code(KLP_EVT_FREE_MEMORY, after=n_after)
        ends = [(at, m) for at, m in k.timed_events()[n:] if len(m) >= 9 and m[6] == 0xA4]
        took = {}
        for ch in range(8):
            mine = [(at, m) for at, m in ends if m[:4] == CALL_IDS[ch]]
            # One 164 per stop, with the order's type and number.
            self.assertEqual([kalipbench.elements(m) for _, m in mine], [bytes([0, 0, 10 + ch])], "channel %d" % ch)
            took[ch] = (mine[0][0] - sent[ch]) * 1000

        # Side by side: stops one after another put each channel's first
        # silent frame behind the previous channel's VoP, so no two channels
        # would be between their first silent frame and their VoP at once.
        # How many are depends on how fast the loop serves the orders and
        # how soon each playback thread gets a CPU (how long a stop takes is
        # make bench's figure): on a loaded machine one thread may end its
        # whole stop before the others run, so the most at once is counted,
        # not those before the first VoP.
        # The thread puts the DSP channel to VoP and idle before its 164; the
        # simulator's log may lag behind its answers.
        deadline = vmbench.Deadline(b, 10)
        while True:
            cmds = dsp_cmds(b)[n_cmds:]
            idle = {c[0] for c in cmds if c[1] == 0x8000}
            if idle >= set(range(8)) or deadline.left() <= 0:
                break
            time.sleep(0.05)

        def silent_frame(c):
            _, fc, ln, w = c
            return fc == 0x9403 and ln > 20 and all(x == 0xFFFF for x in w[7:7 + (ln - 20) // 2])

        def vop(c):
            _, fc, _, w = c
            return fc == 0x9400 and len(w) > 1 and (w[1] & 0xFF) == 0
        first_silent = [next((i for i, c in enumerate(cmds) if c[0] == ch and silent_frame(c)), None)
                        for ch in range(8)]
        first_vop = [next((i for i, c in enumerate(cmds) if c[0] == ch and vop(c)), None) for ch in range(8)]
        self.assertNotIn(None, first_silent, first_silent)
        self.assertNotIn(None, first_vop, first_vop)
        at_once = max(sum(1 for s, v in zip(first_silent, first_vop) if s <= start < v) for start in first_silent)
        self.assertGreater(at_once, 1, ("stops one after another", first_silent, first_vop, took))

        # On each DSP channel the stop's ten silent frames come before the
        # switch to VoP, and idle follows it.
        for ch in range(8):
            mine = [(fc, ln, w) for c, fc, ln, w in cmds if c == ch]
            vop = [i for i, (fc, _, w) in enumerate(mine) if fc == 0x9400 and len(w) > 1 and (w[1] & 0xFF) == 0]
            self.assertTrue(vop, "channel %d: no VoP switch" % ch)
            # Frame data from command byte 20 (word 7).
            silent = [fc for fc, ln, w in mine[:vop[0]]
                      if fc == 0x9403 and ln > 20 and all(x == 0xFFFF for x in w[7:7 + (ln - 20) // 2])]
            self.assertGreaterEqual(len(silent), 10, "channel %d" % ch)
            self.assertIn(0x8000, [fc for fc, _, _ in mine[vop[0]:]], "channel %d: no idle" % ch)


class LegacyVoiceStops(VoiceStops):
    prog = "vmboard-legacy"


if __name__ == "__main__":
    vmbench.run_tests()
