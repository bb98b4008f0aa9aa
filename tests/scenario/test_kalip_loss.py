"""With a fifth of the packets lost in each direction between the call
server and the board, every status order the call server gets through is
executed once: one status event each, none repeated, and a repeat of an
event (its acknowledgement lost) is recognised as such."""

import time
import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()
ORDERS = 200


class KalipLoss(unittest.TestCase):
    def test_orders_and_events_under_loss(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = kalipbench.Kest(b, seed=7)
            try:
                kalipbench.register(k)
                self.run_orders(k)
            finally:
                k.close()

    def run_orders(self, k):
        self.assertEqual("ok", k.cmd("faults drop_tx=0.2 drop_rx=0.2 max_tries=20"))
        start = k.count()
        for _ in range(ORDERS):
            k.order(kalipbench.CALL_IDS[0], 0x00, [])
        self.assertEqual("ok", k.cmd("idle 120000", timeout=130))
        # The board's events drain one behind the other; wait for quiet.
        last, quiet = k.count(), time.monotonic()
        while time.monotonic() - quiet < 2.5:
            time.sleep(0.2)
            if k.count() != last:
                last, quiet = k.count(), time.monotonic()
        status = k.seen(kalipbench.is_event(0x00), start)
        firsts = {}
        for p in status:
            if not p["dup"]:
                firsts[p["seq"]] = firsts.get(p["seq"], 0) + 1
        repeats = [s for s, n in firsts.items() if n != 1]
        self.assertEqual([], repeats, "events taken twice: %r; the board's ends: %r" % (
            [p for p in status if p["seq"] in repeats], k.bench.ends()))
        # One status event per order; an event whose five copies were all
        # lost (about one in 3,000) may be missing.
        self.assertLessEqual(len(firsts), ORDERS)
        self.assertGreaterEqual(len(firsts), ORDERS - 1)
        self.assertTrue(any(p["dup"] for p in status), "no repeated event seen under loss")


if __name__ == "__main__":
    vmbench.run_tests()
