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
from kalipbench import CALL_IDS, elements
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


def prompt_bench(test, prog="vmboard"):
    """A registered board of prog beside sim-kest, sim-dsp logging its commands."""
    b = vmbench.Bench(BUILD, prog=prog, dsp_args=["--log"])
    return b, kalipbench.start_registered(test, b)


def reload_sets(b, k, shown):
    """The status order reloads the sets' versions; shown is the console's
    line of the last set."""
    n = len(k.events())
    k.order(CALL_IDS[0], 0x00, [])
    k.wait_code(0x00, after=n)
    b.wait_console(shown, timeout=5)


def connect_channel3(test, b, k, options):
    """A TX connect on channel 3, until the DSP gets the voice options word
    options that ends the connection's set-up."""
    n0 = settled(b)
    k.order(CALL_IDS[3], 0x42, TX3, slot=3)
    deadline = time.monotonic() + 10
    while not any(c[0] == 0x8001 and c[2][1] == options for c in dsp_log(b)[n0:]):
        test.assertLess(time.monotonic(), deadline, "no DSP connection on channel 3")
        time.sleep(0.05)


def play_end(phrase):
    return (0xA4, bytes([17, phrase >> 8, phrase & 0xFF]))


def play_missing(phrase):
    return (0xA6, bytes([17, phrase >> 8, phrase & 0xFF]))


class RoleFamilies(unittest.TestCase):
    def test_sentences_of_german_and_french_sets(self):
        b, k = prompt_bench(self)

        # A German set 2 and a French set 3; the status order reloads the
        # sets' versions (before the connection, which the status order ends).
        install_set(b, 2, b"GMabc-0001", [131, 98, 327, 344])
        install_set(b, 3, b"FRabc-0001", [19, 86, 136, 130, 87])
        reload_sets(b, k, "2] [GMabc-0001]")

        # Channel 3 gets its DSP connection: the voice options end the set-up.
        connect_channel3(self, b, k, 0x1419)

        def answers(phrase, args, set_no):
            n = len(k.events())
            mark = b.mark()
            k.order(CALL_IDS[3], 0xA0, prompt_order(phrase, args, set_no), slot=3)
            k.wait_code(0xA4, after=n)
            time.sleep(0.3)
            got = [(m[6], elements(m)) for m in k.events()[n:] if m[6] in (0xA4, 0xA6)]
            self.assertNotIn("not ready", b.console()[mark:])
            return got

        self.assertEqual(answers(131, [14, 35], 2), [play_end(131)])
        self.assertEqual(answers(318, [1, 5, 0x12], 2), [play_missing(318), play_end(318)])
        # New 2, saved 3: the French list ends with 130, 137, and 137 is missing.
        self.assertEqual(answers(19, [0, 2, 0, 3], 3), [play_missing(19), play_end(19)])


if __name__ == "__main__":
    vmbench.run_tests()
