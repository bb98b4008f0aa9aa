"""Keep-alive polls on the bench with a shortened tick: once registered and
not polled, the board polls the call server every 2000 ticks; three
unanswered polls and the link counts as lost at 8000 ticks, and the board
registers again with reset cause 3. An answer restarts the count. Once the
call server polls, each poll is answered for its slot, the board's own polls
stop, and a poll gap of 14000 ticks loses the link."""

import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()


def register(k):
    kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)


class Polling(unittest.TestCase):
    def test_own_polls_and_loss(self):
        # 1 ms ticks: 2000 ticks take a few seconds.
        with vmbench.Bench(BUILD, sim_dsp=True, env={"VMB_TICK_MS": "1"}) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                register(k)
                n = len(k.events())
                first = k.wait_code(0x1D, timeout=30, after=n)[0]
                self.assertEqual(CALL_IDS[0], first[:4])
                self.assertEqual(bytes([0xAA, 1, 1]), elements(first))

                # Answered: the count starts over, so two more polls come
                # before any loss.
                k.order(CALL_IDS[0], 0x1D, [0xAA])
                n = len(k.events())
                reg = k.wait_code(0x1F, timeout=60, after=n)[0]
                before = [m[6] for m in k.events()[n:]]
                self.assertEqual([0x1D, 0x1D, 0x1D, 0x1F], before[:4], [hex(c) for c in before])
                self.assertEqual(3, elements(reg)[35], "reset cause 3 after a lost link")
                b.wait_console("P] process_polling(g_wEventPolling = 8000)", timeout=5)
            finally:
                k.close()

    def test_call_server_polls_and_their_gap(self):
        with vmbench.Bench(BUILD, sim_dsp=True, env={"VMB_TICK_MS": "1"}) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                register(k)
                n = len(k.events())
                k.order(CALL_IDS[3], 0x1D, [])
                ans = k.wait_code(0x1D, after=n)[0]
                self.assertEqual(CALL_IDS[3], ans[:4], "answered for the poll's slot")
                self.assertEqual(b"", elements(ans))

                # From now on only the call server's watch runs: no own
                # polls, and the link is lost 14000 ticks after its poll.
                n = len(k.events())
                reg = k.wait_code(0x1F, timeout=90, after=n)[0]
                self.assertEqual(3, elements(reg)[35], "reset cause 3 after a lost link")
                own = [m for m in k.events()[n:] if m[6] == 0x1D]
                self.assertEqual([], own, "no own polls once the call server polls")
                b.wait_console("P] process_polling(g_wkesp_polling = 14000)", timeout=5)
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
