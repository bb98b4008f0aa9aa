"""Prompt sets in the older program on the bench: a German set as set 2 is
spoken by the older German family (21:05 as tens and units, five prompts,
the play ending with event 164, no drain command reaching the DSP and no
prompt names traced); the same set as set 4 is spoken by the base composers,
whose sentence needs prompts the set lacks (166, then 164); phrase 242 on a
Chinese set plays nothing (166, 164)."""

import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements
from test_prompts_families import install_set, prompt_order, settled
from test_voice_connect import TX3
from test_voice_dsp_startup import dsp_log

BUILD = vmbench.build_arg()


class LegacyPrompts(unittest.TestCase):
    def test_german_family_and_sets_without_nation(self):
        b = vmbench.Bench(BUILD, prog="vmboard-legacy", dsp_args=["--log"])
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0.3)

        german = [131, 104, 85, 84, 89]
        install_set(b, 2, b"GMabc-0001", german)
        install_set(b, 4, b"GMabc-0001", german)
        install_set(b, 3, b"CNabc-0001", [242])
        n = len(k.events())
        k.order(CALL_IDS[0], 0x00, [])
        k.wait_code(0x00, after=n)
        b.wait_console("4] [GMabc-0001]", timeout=5)

        n0 = settled(b)
        k.order(CALL_IDS[3], 0x42, TX3, slot=3)
        deadline = time.monotonic() + 10
        while not any(c[0] == 0x8001 and c[2][1] == 0x1439 for c in dsp_log(b)[n0:]):
            self.assertLess(time.monotonic(), deadline, "no DSP connection on channel 3")
            time.sleep(0.05)

        def answers(phrase, args, set_no):
            n = len(k.events())
            k.order(CALL_IDS[3], 0xA0, prompt_order(phrase, args, set_no), slot=3)
            k.wait_code(0xA4, after=n)
            time.sleep(0.3)
            return [(m[6], elements(m)) for m in k.events()[n:] if m[6] in (0xA4, 0xA6)]

        end = lambda phrase: (0xA4, bytes([17, phrase >> 8, phrase & 0xFF]))
        missing = lambda phrase: (0xA6, bytes([17, phrase >> 8, phrase & 0xFF]))

        # The older console has no German prompt trace switch and its play
        # start lists no prompt names, whatever the operator types.
        mark = b.mark()
        b.type("gm\r")
        time.sleep(0.3)
        self.assertEqual(answers(131, [21, 5], 2), [end(131)])
        self.assertNotIn("[131] ", b.console()[mark:], "the play start traced the sentence")
        settled(b)
        self.assertNotIn(0x9405, [c[0] for c in dsp_log(b)], "a play-buffer drain was sent")
        self.assertEqual(answers(131, [21, 5], 4), [missing(131), end(131)])
        self.assertEqual(answers(242, [0x12], 3), [missing(242), end(242)])


if __name__ == "__main__":
    vmbench.run_tests()
