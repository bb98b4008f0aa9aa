"""Both programs on the bench: the start-up lines reach the console within a
few seconds, and the main loop runs: it pulses the watchdog line and, while
the board is not registered, chases the four LEDs."""

import time

from vmbench import Bench, BenchError, Deadline, build_arg

# Lines of the start-up steps after the console runs, in their order.
STARTUP_LINES = [
    "MsgQ_id[APP_MAIN] : ",
    "MsgQ_id[PROT_TX]  : ",
    "Board Issue     : ",
]
# The older build starts the console after the DSP, right before the
# protocol stack, whose lines a console thread that runs late loses (they
# come before its print driver is open): there the console's own banner.
# The console thread prints it while the main thread goes on to the board
# issue: the two lines come in either order.
LEGACY_LINES = [
    "Maintenance Utility",
    "Board Issue     : ",
]


def check(cond, what, bench):
    if not cond:
        raise BenchError("%s\n--- console ---\n%s" % (what, bench.console()[-3000:]))


def run(build, prog):
    with Bench(build, prog=prog, sim_dsp=True) as b:
        legacy = prog.endswith("-legacy")
        pos = 0
        for line in (LEGACY_LINES if legacy else STARTUP_LINES):
            got = b.wait_console(line, timeout=10, since=pos).end()
            pos = 0 if legacy else got

        # The loop pulses every 5 ticks; in 2.5 seconds it must have
        # pulsed many times and moved the LED chase on. The seconds are the
        # board's: the window moves on by as long as the box waited for a CPU.
        leds = set()
        p0 = b.gpio()["pulses"]
        window = Deadline(b, 2.5)
        while window.left() > 0:
            leds.add(tuple(sorted(b.gpio()["leds"].items())))
            time.sleep(0.05)
        p1 = b.gpio()["pulses"]
        check(p1 - p0 >= 10, "watchdog pulses in 2.5 s: %d" % (p1 - p0), b)
        check(len(leds) >= 3, "LED states seen while unregistered: %r" % sorted(leds), b)
        check(b.ends() == [], "the board ended: %r" % b.ends(), b)


def main():
    build = build_arg()
    for prog in ("vmboard", "vmboard-legacy"):
        run(build, prog)
    print("ok")


if __name__ == "__main__":
    main()
