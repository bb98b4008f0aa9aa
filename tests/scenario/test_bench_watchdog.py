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


def wait_loop_running(bench, since=0):
    """Returns once the main loop ticks. Until then the guard pulses in its
    place (the watchdog is on from early in the start-up): pulses alone do
    not tell. The start-up's last line, then the unregistered LED chase's
    second step (the memory LED, the loop's 26th tick)."""
    bench.wait_console(" Board Issue     :", timeout=30, since=since)
    bench.wait_gpio(lambda st: st["leds"]["memory"], timeout=10, what="the LED chase of the main loop")


class Watchdog(unittest.TestCase):
    def test_stalled_loop_is_reset_after_the_guard_gives_up(self):
        with vmbench.Bench(BUILD) as b:
            wait_loop_running(b)
            self.assertTrue(b.gpio()["watchdog_on"])
            marker = b.file("/home/bench-marker")
            with open(marker, "w") as f:
                f.write("kept\n")

            before = b.gpio()["pulses"]
            b.stall()
            stalled = time.monotonic()
            # The guard pulses in the loop's place, one pulse per check of
            # 100 ms, for 49 checks (about 4.9 s); then the line stays still
            # until the watchdog resets the board. The count and the time of
            # the last pulse, as the line shows them until the reset (the
            # reset's power-on clears them).
            # A guard kept from a processor misses the checks that fell in
            # the wait: it counts the stall by the time it finds, so each
            # 100 ms it waited may cost a pulse.
            seen = {"pulses": before, "last_ms": None}
            guard = vmbench.run_delays_ms(b.host_pid(), threads={"_UartThreadTcpT"})
            waited = {"ms": 0.0}

            def reset():
                st = b.gpio()
                if st["pulses"] > seen["pulses"]:
                    seen.update(pulses=st["pulses"], last_ms=st["last_pulse_ms"])
                pid = b.host_pid()
                now = pid and vmbench.run_delays_ms(pid, threads={"_UartThreadTcpT"})
                if now:
                    waited["ms"] = max(now[t] - guard.get(t, 0) for t in now)
                return b.ends()

            self.assertTrue(vmbench.wait_until(b, reset, 30, poll=0.02), "no reset")
            pulses, last_ms = seen["pulses"], seen["last_ms"]
            self.assertEqual(b.boots(), 1)
            self.assertEqual(b.ends()[-1]["why"], "watchdog")
            # The loop may pulse once more before it stops at its stall point.
            lost = int(waited["ms"] // 100)
            self.assertGreaterEqual(pulses - before, 49 - lost, "guard waited %d ms" % waited["ms"])
            self.assertLessEqual(pulses - before, 50)
            self.assertGreater(((last_ms - int(stalled * 1000)) & 0xFFFFFFFF) / 1000,
                               4.5 - waited["ms"] / 1000)

            # Up again on the same root, with the loop running.
            b.wait_boot(2, timeout=30)
            wait_loop_running(b, since=b.boot_mark(2))
            self.assertTrue(wait_pulses(b, 10, 10))
            with open(marker) as f:
                self.assertEqual(f.read(), "kept\n")
        self.assertEqual(b.leftover_processes(), [])

    def test_watchdog_stopped_leaves_a_stalled_board_alone(self):
        # Without the bench watchdog the stall holds; releasing it lets the
        # loop go on, without a restart.
        with vmbench.Bench(BUILD, watchdog=0) as b:
            wait_loop_running(b)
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
