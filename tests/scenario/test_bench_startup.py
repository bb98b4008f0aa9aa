"""The board comes up on the bench: its console prints the start-up lines
and its main loop runs (watchdog pulses and the LED chase seen at the
bench GPIO)."""

import os
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()


def lit(state):
    return tuple(sorted(name for name, on in state["leds"].items() if on))


def watch_main_loop(bench, timeout=30):
    """Pulses counted and distinct LED patterns seen, until more than 10
    pulses and 3 patterns are (or the time-out passed)."""
    first = bench.gpio()["pulses"]
    patterns = set()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        st = bench.gpio()
        patterns.add(lit(st))
        if st["pulses"] - first > 10 and len(patterns) >= 3:
            break
        time.sleep(0.02)
    return bench.gpio()["pulses"] - first, patterns


class Startup(unittest.TestCase):
    def test_console_lines_and_running_main_loop(self):
        with vmbench.Bench(BUILD, board_issue=5) as b:
            b.wait_console("MsgQ_id[APP_MAIN]", timeout=30)
            # The board issue is read at the end of start-up, through the GPIO.
            b.wait_console(" Board Issue     : 5", timeout=30)
            pulses, patterns = watch_main_loop(b)
            # The loop toggles the line every 5 ticks (about 18 a second);
            # the chase before registration moves every 25 ticks.
            self.assertGreater(pulses, 10)
            self.assertGreaterEqual(len(patterns), 3, patterns)
            self.assertTrue(b.gpio()["watchdog_on"])
            self.assertGreaterEqual(b.gpio()["inits"], 1)
        self.assertEqual(b.leftover_processes(), [])

    def test_legacy_build_comes_up_too(self):
        prog = os.path.join(BUILD, "apps", "vmboard-legacy")
        if not os.access(prog, os.X_OK):
            self.skipTest("no vmboard-legacy in this build")
        with vmbench.Bench(BUILD, prog="vmboard-legacy") as b:
            # This build starts the console after the DSP, just before the
            # protocol stack: a console thread that runs late loses the
            # stack's start-up lines, printed before its driver is open.
            # Its own banner is printed once it is open.
            b.wait_console("Maintenance Utility", timeout=30)
            pulses, patterns = watch_main_loop(b)
            self.assertGreater(pulses, 10)
            self.assertGreaterEqual(len(patterns), 3, patterns)
        self.assertEqual(b.leftover_processes(), [])


if __name__ == "__main__":
    vmbench.run_tests()
