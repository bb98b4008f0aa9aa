"""Board-level orders of the call server on the bench, through the packet
stack: the status answer, the DiffServ attribute and the upgrade order as
they end up in the stored settings and at the watchdog line, an upgrade
file name the store cannot hold refused visibly, and a download thread that
finds no image name in the order ending with the watchdog on again."""

import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()


class BoardOrders(unittest.TestCase):
    def test_status_diffserv_and_upgrade(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                self.orders(b, k)
            finally:
                k.close()

    def orders(self, b, k):
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)

        # Status on request: always under slot 0's call id.
        b.set_svc_switch(1)
        n2 = len(k.events())
        k.order(CALL_IDS[4], 0x00, [])
        st = k.wait_code(0x00, after=n2)[0]
        self.assertEqual(CALL_IDS[0], st[:4])
        ies = elements(st)
        mac = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
        self.assertEqual(188, len(ies))
        self.assertEqual(bytes([6, 1, 7]), ies[0:3])
        self.assertEqual(bytes([23, 40, 1, 0x1F, 0x42, 0xFF, 0xFF]), ies[3:10], "channel 1 at port 8002")
        self.assertEqual(b"\x01\x06" + mac, ies[87:95])
        self.assertEqual(bytes([2, 4, 10, 10, 10, 246]), ies[95:101])
        self.assertEqual(bytes([57, 1, 1]), ies[180:183], "the service switch as read now")
        self.assertEqual(bytes([127, 3, 3, 1, 1]), ies[183:188])

        # DiffServ: expedited forwarding, stored as such.
        k.order(CALL_IDS[0], 0x07, [89, 1, 46])
        self.assertTrue(self.wait_settings(b, lambda s: s.get("IF0PHBCLASS") == "PHB_EF"), vmbench.settings(b))
        s = vmbench.settings(b)
        self.assertEqual("ENABLED", s.get("IF0DIFFSERV"))
        self.assertEqual("PHB_EF", s.get("PHBCLASS_RTP"))

        # A file name longer than the store holds: refused, nothing stored,
        # the watchdog stays on.
        long_name = b"v" * 120
        k.order(CALL_IDS[0], 0x08, [1, 4, 10, 10, 10, 2, 2, len(long_name)] + list(long_name) + [4, 1, 1])
        b.wait_console("config_upgrade: file name of 120 bytes refused", timeout=10)
        self.assertNotEqual("YES", vmbench.settings(b).get("UPGRADE"))
        self.assertTrue(b.gpio()["watchdog_on"], b.gpio())

        # Upgrade order: its keys stored, the watchdog switched off.
        k.order(CALL_IDS[0], 0x08, [1, 4, 10, 10, 10, 2, 2, 8] + list(b"image.gz") + [3, 1, 1, 4, 1, 1])
        b.wait_console("config_upgrade_disable2", timeout=10)
        self.assertTrue(self.wait_settings(b, lambda s: s.get("UPGRADE") == "YES"), vmbench.settings(b))
        s = vmbench.settings(b)
        self.assertEqual("10.10.10.2", s.get("UPGR_SERV"))
        self.assertEqual("image.gz", s.get("UPGR_FILENAME"))
        self.assertEqual("TFTP", s.get("UPGR_METHOD"))
        self.assertEqual("FIXED", s.get("UPGR_MODE"))
        self.assertEqual("0000", s.get("RESETCOUNT"))
        # The download thread takes no image name from "image.gz": it ends
        # at once without a reboot and gives the watchdog back.
        b.wait_console("TFTP: file name [image.gz] refused", timeout=10)
        b.wait_gpio(lambda g: g["watchdog_on"], timeout=5, what="the watchdog back on")

    @staticmethod
    def wait_settings(b, pred, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if pred(vmbench.settings(b)):
                return True
            time.sleep(0.05)
        return False


if __name__ == "__main__":
    vmbench.run_tests()
