"""The DSP's Ethernet set-up with "IF0VLANTAG" 100: the main program's
carries the 802.1Q tag (0x8100, then the tag), the older program's never
does (the IPv4 type right after the addresses)."""

import shutil
import time
import unittest

import vmbench
from test_voice_dsp_startup import dsp_log

BUILD = vmbench.build_arg()


class DspFrameTag(unittest.TestCase):
    def eth_setup(self, prog):
        root = vmbench.store_root([("IF0VLANTAG", "100")], prefix="vmbench-tag-")
        self.addCleanup(shutil.rmtree, root, True)
        with vmbench.Bench(BUILD, prog=prog, root=root, dsp_args=["--log"]) as b:
            # The older program sets up the DSP before its console prints;
            # both have done so once the board issue is printed.
            b.wait_console("Board Issue", timeout=30)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                setup = [c for c in dsp_log(b) if c[0] == 0x0100]
                if setup:
                    return setup[0][2]
                time.sleep(0.2)
        self.fail("no Ethernet set-up of the DSP")

    def test_tag_of_the_dsp_frames(self):
        # Bytes 22 and 23 of the command are word 8 (memory order).
        self.assertEqual(self.eth_setup("vmboard")[8], 0x0081)
        words = self.eth_setup("vmboard-legacy")
        self.assertEqual(words[8], 0x0008)
        self.assertEqual(len(words), 9, "no room for a tag")


if __name__ == "__main__":
    vmbench.run_tests()
