"""Prompt sets of the role-composer families on the bench: once channel 3
has its DSP connection, a German set speaks the time 14:35 as its four
prompts and the play ends with one event 164 for phrase 131; a message-for
order whose group runs past its list, and a French sentence whose set lacks
a prompt, are answered with 166 and then 164 and play nothing."""

import os
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements
from test_voice_connect import TX3
from test_voice_dsp_startup import dsp_log

BUILD = vmbench.build_arg()


def install_set(b, set_no, version, prompts):
    d = os.path.join(b.root, "mnt/nand1", "ppt" if set_no <= 3 else "msg", str(set_no))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "prompt.ver"), "wb") as f:
        f.write(version)
    for n in prompts:
        with open(os.path.join(d, "%d.ppt" % n), "wb") as f:
            f.write(b"\xff" * 800)


def settled(b):
    """The DSP log's length once the simulator has printed everything it
    had (it prints every 100 ms)."""
    n, since = len(dsp_log(b)), time.monotonic()
    while time.monotonic() - since < 0.3:
        time.sleep(0.05)
        m = len(dsp_log(b))
        if m != n:
            n, since = m, time.monotonic()
    return n


def prompt_order(phrase, args, set_no):
    return [phrase >> 8, phrase & 0xFF] + list(args) + [set_no]


class RoleFamilies(unittest.TestCase):
    def test_sentences_of_german_and_french_sets(self):
        b = vmbench.Bench(BUILD, dsp_args=["--log"])
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0.3)

        # A German set 2 and a French set 3; the status order reloads the
        # sets' versions (before the connection, which the status order ends).
        install_set(b, 2, b"GMabc-0001", [131, 98, 327, 344])
        install_set(b, 3, b"FRabc-0001", [19, 86, 136, 130, 87])
        n = len(k.events())
        k.order(CALL_IDS[0], 0x00, [])
        k.wait_code(0x00, after=n)
        b.wait_console("2] [GMabc-0001]", timeout=5)

        # Channel 3 gets its DSP connection: the voice options end the set-up.
        n0 = settled(b)
        k.order(CALL_IDS[3], 0x42, TX3, slot=3)
        deadline = time.monotonic() + 10
        while not any(c[0] == 0x8001 and c[2][1] == 0x1419 for c in dsp_log(b)[n0:]):
            self.assertLess(time.monotonic(), deadline, "no DSP connection on channel 3")
            time.sleep(0.05)

        def answers(phrase, args, set_no):
            n = len(k.events())
            mark = b.mark()
            k.order(CALL_IDS[3], 0xA0, prompt_order(phrase, args, set_no), slot=3)
            k.wait_code(0xA4, after=n)
            time.sleep(0.3)
            got = [(m[6], elements(m)) for m in k.events()[n:] if m[6] in (0xA4, 0xA6)]
            self.assertNotIn("not ready", b.console()[mark:])
            return got

        end = lambda phrase: (0xA4, bytes([17, phrase >> 8, phrase & 0xFF]))
        missing = lambda phrase: (0xA6, bytes([17, phrase >> 8, phrase & 0xFF]))

        self.assertEqual(answers(131, [14, 35], 2), [end(131)])
        self.assertEqual(answers(318, [1, 5, 0x12], 2), [missing(318), end(318)])
        # New 2, saved 3: the French list ends with 130, 137, and 137 is missing.
        self.assertEqual(answers(19, [0, 2, 0, 3], 3), [missing(19), end(19)])


if __name__ == "__main__":
    vmbench.run_tests()
