"""Prompt sets in the older program on the bench: a German set as set 2 is
spoken by the older German family (21:05 as tens and units, five prompts,
the play ending with event 164, no drain command reaching the DSP and no
prompt names traced); the same set as set 4 is spoken by the base composers,
whose sentence needs prompts the set lacks (166, then 164); phrase 242 on a
Chinese set plays nothing (166, 164)."""

import time
import unittest

import vmbench
from kalipbench import CALL_IDS, elements
from test_prompts_families import (connect_channel3, install_set, play_end, play_missing, prompt_bench,
                                   prompt_order, reload_sets, settled)
from test_voice_dsp_startup import dsp_log

BUILD = vmbench.build_arg()


class LegacyPrompts(unittest.TestCase):
    def test_german_family_and_sets_without_nation(self):
        b, k = prompt_bench(self, prog="vmboard-legacy")

        german = [131, 104, 85, 84, 89]
        install_set(b, 2, b"GMabc-0001", german)
        install_set(b, 4, b"GMabc-0001", german)
        install_set(b, 3, b"CNabc-0001", [242])
        reload_sets(b, k, "4] [GMabc-0001]")
        connect_channel3(self, b, k, 0x1439)

        def answers(phrase, args, set_no):
            n = len(k.events())
            k.order(CALL_IDS[3], 0xA0, prompt_order(phrase, args, set_no), slot=3)
            k.wait_code(0xA4, after=n)
            time.sleep(0.3)
            return [(m[6], elements(m)) for m in k.events()[n:] if m[6] in (0xA4, 0xA6)]

        # The older console has no German prompt trace switch and its play
        # start lists no prompt names, whatever the operator types.
        mark = b.mark()
        b.type("gm\r")
        time.sleep(0.3)
        self.assertEqual(answers(131, [21, 5], 2), [play_end(131)])
        self.assertNotIn("[131] ", b.console()[mark:], "the play start traced the sentence")
        settled(b)
        self.assertNotIn(0x9405, [c[0] for c in dsp_log(b)], "a play-buffer drain was sent")
        self.assertEqual(answers(131, [21, 5], 4), [play_missing(131), play_end(131)])
        self.assertEqual(answers(242, [0x12], 3), [play_missing(242), play_end(242)])


if __name__ == "__main__":
    vmbench.run_tests()
