"""The board's resends of an unacknowledged packet against the call-server
simulator program: five sends at 0, 300, 470, 660 and 870 ms, none more
than 2 ms early or 30 ms late beyond what a loaded machine kept the board
waiting for a CPU, and the packet given up at 1,100 ms (the packet queued
behind it then goes out), at the real 10 ms tick and at the bench's short
one."""

import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()


class KalipResend(unittest.TestCase):
    def check(self, env):
        with vmbench.Bench(BUILD, sim_dsp=True, env=env) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = kalipbench.Kest(b)
            try:
                kalipbench.register(k)
                # Beyond 30 ms a send may be late only by as long as the
                # board waited for a CPU meanwhile on a loaded machine (the
                # packet queued behind passes through the order's threads
                # too). The timers count from before the first send went
                # out: a first send the stack's threads were kept from
                # makes the others look early by as much.
                delayed0 = kalipbench.run_delay_ms(b)
                stack0 = b.run_delays_ms(kalipbench.STACK_THREADS)
                copies, given_up = kalipbench.withheld_schedule(k)
                late = kalipbench.LATE + kalipbench.run_delay_ms(b) - delayed0
                early = kalipbench.EARLY + vmbench.waited_ms(stack0, b.run_delays_ms(kalipbench.STACK_THREADS))
                kalipbench.check_offsets(self, copies + [given_up], kalipbench.RESEND_AT + (kalipbench.GIVE_UP,),
                                         late=late, early=early)
            finally:
                k.close()

    def test_at_the_real_tick(self):
        self.check(None)

    def test_at_the_short_tick(self):
        self.check({"VMB_TICK_MS": "1"})


if __name__ == "__main__":
    vmbench.run_tests()
