"""A stalled main loop with the watchdog running: the console's guard keeps
the watchdog fed for about five seconds, then the bench's hardware watchdog
resets the board, which comes up again on the same board root."""

import time
import unittest

import vmbench

BUILD = vmbench.build_arg()


def wait_pulses(bench, more, timeout):
    first = bench.gpio()["pulses"]
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if bench.gpio()["pulses"] - first >= more:
            return True
        time.sleep(0.02)
    return False


class Watchdog(unittest.TestCase):
    def test_stalled_loop_is_reset_after_the_guard_gives_up(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console("MsgQ_id[APP_MAIN]", timeout=30)
            self.assertTrue(wait_pulses(b, 10, 10), "the main loop does not pulse")
            self.assertTrue(b.gpio()["watchdog_on"])
            marker = b.file("/home/bench-marker")
            with open(marker, "w") as f:
                f.write("kept\n")

            b.stall()
            stalled = time.monotonic()
            # The guard pulses in the loop's place (one pulse per 100 ms),
            # for about five seconds: two seconds in, it still does.
            time.sleep(2.0)
            self.assertTrue(wait_pulses(b, 5, 2.0), "no pulses while the loop stalls")
            self.assertEqual(b.boots(), 1)

            b.wait_boot(2, timeout=30)
            took = time.monotonic() - stalled
            self.assertEqual(b.ends()[-1]["why"], "watchdog")
            # 49 guard pulses (about 4.9 s) and the bench's time-out.
            self.assertGreater(took, 4.5)
            self.assertLess(took, 20)

            # Up again on the same root, with the loop running.
            b.wait_console("MsgQ_id[APP_MAIN]", timeout=30, since=b.boot_mark(2))
            self.assertTrue(wait_pulses(b, 10, 10))
            with open(marker) as f:
                self.assertEqual(f.read(), "kept\n")
        self.assertEqual(b.leftover_processes(), [])

    def test_watchdog_stopped_leaves_a_stalled_board_alone(self):
        # Without the bench watchdog the stall holds; releasing it lets the
        # loop go on, without a restart.
        with vmbench.Bench(BUILD, watchdog=0) as b:
            b.wait_console("MsgQ_id[APP_MAIN]", timeout=30)
            self.assertTrue(wait_pulses(b, 10, 10))
            b.stall()
            # The guard gives up after about five seconds: the pulses stop
            # (none for a second, ten of the guard's periods).
            deadline = time.monotonic() + 30
            pulses, since = b.gpio()["pulses"], time.monotonic()
            while time.monotonic() - since < 1.0:
                self.assertLess(time.monotonic(), deadline, "the pulses go on")
                time.sleep(0.02)
                if b.gpio()["pulses"] != pulses:
                    pulses, since = b.gpio()["pulses"], time.monotonic()
            b.resume()
            self.assertTrue(wait_pulses(b, 10, 10))
            self.assertEqual(b.boots(), 1)
        self.assertEqual(b.leftover_processes(), [])


if __name__ == "__main__":
    vmbench.run_tests()
