"""A call-server restart order that returns the board to its default address
reboots it through the one reboot routine; the restarted board reports the
stored reset cause (2) in its first registration. A restart order with a new
own address reboots the board the same way: the reason is in the reset
history, and the board comes back at the new address reporting cause 1.
A call-id set with a new own address reboots before it answers."""

import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()


class Restart(unittest.TestCase):
    def test_restart_order_and_reported_cause(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                reg = k.wait_code(0x1F, timeout=20)[0]
                self.assertEqual(0, elements(reg)[35], "plain start: cause 0")
                n0 = kalipbench.call_id_set(k, kalipbench.CALL_SERVER)
                k.wait_code(0x00, after=n0)

                # Call-server restart, single-server form, back to the
                # default address: the board reboots.
                k.order(CALL_IDS[0], 0x1E, [35, 6, 1, 2, 3, 4, 5, 6, 51, 1, 1, 43, 2, 0, 1])
                b.wait_console("P] reset_gw called[kest_restart - RESET MAC]!!", timeout=10)
                end = b.wait_end(1, timeout=15)
                self.assertEqual("reboot", end["why"], end)
                b.wait_boot(2, timeout=20)

                n1 = len(k.events())
                reg = k.wait_code(0x1F, timeout=20, after=n1)[0]
                self.assertEqual(2, elements(reg)[35], "cause 2 after a call-server restart")
            finally:
                k.close()

    def test_address_change_reboots_and_is_reported(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                k.wait_code(0x1F, timeout=20)
                n0 = kalipbench.call_id_set(k, kalipbench.CALL_SERVER)
                k.wait_code(0x00, after=n0)

                # Restart order, dual-server form from the configured call
                # server, with a new own address.
                k.order(CALL_IDS[0], 0x01, [45, 1, 2, 36, 4, 10, 10, 10, 2, 2, 4, 10, 10, 10, 77])
                b.wait_console("P] reset_gw called[cmd_restart - RESET IP 1]!!", timeout=10)
                end = b.wait_end(1, timeout=15)
                self.assertEqual("reboot", end["why"], end)
                with open(b.file("/home/config1"), "rb") as f:
                    self.assertIn(b"cmd_restart - RESET IP 1", f.read(), "reason in the reset history")
                b.wait_boot(2, timeout=20)

                n1 = len(k.events())
                reg = k.wait_code(0x1F, timeout=20, after=n1)[0]
                ies = elements(reg)
                self.assertEqual(bytes([2, 4, 10, 10, 10, 77]), ies[8:14], "the new own address")
                self.assertEqual(1, ies[35], "cause 1 after a restart order")
            finally:
                k.close()

    def test_callid_set_with_a_new_address_reboots(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                k.wait_code(0x1F, timeout=20)
                n0 = kalipbench.call_id_set(k, kalipbench.CALL_SERVER + [2, 4, 10, 10, 10, 78])
                b.wait_console("P] reset_gw called[reboot: parse_callid_set]!!", timeout=10)
                end = b.wait_end(1, timeout=15)
                self.assertEqual("reboot", end["why"], end)
                self.assertEqual([], [m for m in k.events()[n0:] if m[6] == 0x00],
                                 "no status answer before the reboot")
                with open(b.file("/home/config1"), "rb") as f:
                    self.assertIn(b"reboot: parse_callid_set", f.read(), "reason in the reset history")
                b.wait_boot(2, timeout=20)

                n1 = len(k.events())
                reg = k.wait_code(0x1F, timeout=20, after=n1)[0]
                self.assertEqual(bytes([2, 4, 10, 10, 10, 78]), elements(reg)[8:14], "the new own address")
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
