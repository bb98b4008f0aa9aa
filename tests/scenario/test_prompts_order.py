"""Play-prompt orders of the call server on the bench: the prompt sets'
versions and nations as the status answer reports them after a new set is
installed, and a prompt order on a channel without a DSP connection, which
only prints its console line and sends no event."""

import os
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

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
        with vmbench.Bench(BUILD, sim_dsp=True, sim_kest=False) as b:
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
        install_set(b, 2, b"KRabc-0107", [5])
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
        self.assertEqual(b"CS2300\x7f\xff", versions[40:48])
        b.wait_console("2] [KRabc-0107]", timeout=5)
        b.wait_console("6] [CSxyz-2300]", timeout=5)

        # Channel 3 has no DSP connection: the console line and no event.
        mark = b.mark()
        n = len(k.events())
        k.order(CALL_IDS[3], 0xA0, prompt_order(5, [], 2))
        b.wait_console("F> dsp[3] is not ready to play prompt message", timeout=5, since=mark)
        time.sleep(1.0)
        codes = [m[6] for m in k.events()[n:]]
        self.assertFalse([c for c in codes if c in (0xA4, 0xA6)], codes)


if __name__ == "__main__":
    vmbench.run_tests()
