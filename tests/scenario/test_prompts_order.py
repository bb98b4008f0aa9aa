"""Play-prompt orders of the call server on the bench: the prompt sets'
versions and nations as the status answer reports them after a new set is
installed, a prompt order on a channel without a DSP connection, which only
prints its console line and sends no event, and, once the channel has its
voice path, sentences of several nations composed from their sets' files:
a missing prompt answers 166 then 164, a sentence whose prompts are all
there is started and ends with one 164."""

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


def prompt_order(phrase, args, set_no):
    body = bytes([phrase >> 8, phrase & 0xFF]) + bytes(args) + bytes([set_no])
    return list(body)


class PromptOrders(unittest.TestCase):
    def test_versions_and_a_channel_without_dsp(self):
        with vmbench.Bench(BUILD, sim_dsp=True, sim_kest=False, dsp_args=["--log"]) as b:
            k = Kest(b)
            try:
                self.orders(b, k)
            finally:
                k.close()

    def orders(self, b, k):
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)

        # A Korean set installed as set 2 and a Russian one as set 6: the
        # status answer reloads and reports characters 0-1 and 6-9 of each
        # version and each dialling code.
        # Korean set 2 holds prompt 5 but not 6 and the prompts of an
        # away-until-a-time sentence at 14:05; Chinese set 4 those of an IP
        # address, German set 5 those of a time.
        install_set(b, 2, b"KRabc-0107", [5, 223, 127, 149, 89, 170, 229, 227, 215])
        install_set(b, 4, b"CNchn-0001", [62, 231, 84, 138])
        install_set(b, 5, b"GMdeu-0001", [131, 98, 327, 344])
        install_set(b, 6, b"CSxyz_2300", [])
        n = len(k.events())
        k.order(CALL_IDS[0], 0x00, [])
        st = elements(k.wait_code(0x00, after=n)[0])
        at = st.find(bytes([15, 48]))
        self.assertGreaterEqual(at, 0, st.hex())
        versions = st[at + 2:at + 50]
        self.assertEqual(b"NO-PPT\xff\xff", versions[0:8], "set 1: the fallback text, no dialling code")
        self.assertEqual(b"KR0107\x82\xff", versions[8:16])
        self.assertEqual(b"NO-PPT\xff\xff", versions[16:24])
        self.assertEqual(b"CN0001\x86\xff", versions[24:32])
        self.assertEqual(b"GM0001\x49\xff", versions[32:40])
        self.assertEqual(b"CS2300\x7f\xff", versions[40:48])
        b.wait_console("2] [KRabc-0107]", timeout=5)
        b.wait_console("6] [CSxyz-2300]", timeout=5)

        # Channel 3 has no DSP connection: the console line and no event.
        mark = b.mark()
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA0, prompt_order(5, [], 2))
        b.wait_console("F> dsp[3] is not ready to play prompt message", timeout=5, since=mark)
        kalipbench.served(k)
        codes = [m[6] for m in k.events()[n:]]
        self.assertFalse([c for c in codes if c in (0xA4, 0xA6)], codes)

        # The voice path of channel 3: its DSP connection is made.
        k.order(CALL_IDS[3], 0x42, TX3, slot=3)
        deadline = vmbench.Deadline(b, 10)
        while not any(c[0] == 0x8001 and c[2][1] == 0x1419 for c in dsp_log(b)):
            self.assertGreater(deadline.left(), 0, "no voice path on channel 3")
            time.sleep(0.05)

        end = lambda phrase: (0xA4, bytes([17, phrase >> 8, phrase & 0xFF]))
        missing = lambda phrase: (0xA6, bytes([17, phrase >> 8, phrase & 0xFF]))
        sentences = [
            (6, [], 2, [missing(6), end(6)]),
            (5, [], 2, [end(5)]),
            # Each sentence is played only when its set holds all its prompts.
            (215, [14, 5], 2, [end(215)]),
            (62, [10, 0, 0, 1], 4, [end(62)]),
            (131, [14, 35], 5, [end(131)]),
            # One minute more and the German sentence lacks its minute word.
            (131, [14, 36], 5, [missing(131), end(131)]),
        ]
        # Each order's events come before the next order is sent; after the
        # last one a status order, served after it, shows that nothing more
        # came for any of them (the status order ends the voice path too).
        start = len(k.events())
        for phrase, args, set_no, _ in sentences:
            n = len(k.events())
            k.order(CALL_IDS[3], 0xA0, prompt_order(phrase, args, set_no), slot=3)
            k.wait_code(0xA4, after=n)
        kalipbench.served(k)
        got = [(m[6], elements(m)) for m in k.events()[start:] if m[6] in (0xA4, 0xA6)]
        self.assertEqual([e for *_, want in sentences for e in want], got)


if __name__ == "__main__":
    vmbench.run_tests()
