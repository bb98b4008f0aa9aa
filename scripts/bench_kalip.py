#!/usr/bin/python3
"""Latency of the call-server link on the bench (make bench): the board is
registered with the call-server simulator, which then sends status orders
one after the other, 15 to 25 ms apart; for each the time from the order leaving the call
server to its acknowledgement, and to the board's status event, as the
call server sees them. Median and 99th percentile; then, with the ACKs
withheld, the resend times of the board's status event against the fixed
schedule and its give-up (the event queued behind it goes out then).
Reported, not judged.

    scripts/bench_kalip.py --build build/run [--orders 1000]
"""

import argparse
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scenario"))

import kalipbench  # noqa: E402
import vmbench  # noqa: E402
from kalipcodes import KLP_EVT_STATUS, KLP_ORD_STATUS  # noqa: E402


def percentiles(v):
    v = sorted(v)
    return v[len(v) // 2], v[min(len(v) - 1, int(len(v) * 0.99))]


def run(build, orders=1000, prog="vmboard", resends=10):
    print("== call-server link latency on the bench: %s, %d status orders" % (prog, orders))
    with vmbench.Bench(build, prog=prog, sim_dsp=True) as b:
        if b.sim("sim-kest") is None:
            print("   no sim-kest in this build")
            return 1
        k = kalipbench.Kest(b)
        try:
            kalipbench.register(k)
            to_ack, to_event = [], []
            for _ in range(orders):
                start = k.count()
                seq, t0 = k.order(kalipbench.CALL_IDS[0], KLP_ORD_STATUS, [])
                ack = k.wait(lambda p: p["type"] == "0x12" and p["ref"] == seq
                             and int(p["flags"], 16) & 1, 2, start)
                ev = k.wait(kalipbench.is_event(KLP_EVT_STATUS), 2, start)
                if ack:
                    to_ack.append(ack["t_ms"] - t0)
                if ev:
                    to_event.append(ev["t_ms"] - t0)
                k.cmd("idle 2000")
                # Orders come one at a time, as a call server sends them: the
                # board serves at most one a tick, so orders back to back
                # would measure the tick, not the link.
                time.sleep(random.uniform(0.015, 0.025))
            offsets, give_ups = [], []
            for _ in range(resends):
                copies, given_up = kalipbench.withheld_schedule(k)
                offsets.append(copies)
                give_ups.append(given_up)
                time.sleep(0.5)   # the queued packet's copies are acknowledged meanwhile
        finally:
            k.close()
    for what, v in (("order to ACK", to_ack), ("order to event", to_event)):
        if v:
            med, p99 = percentiles(v)
            print("   %-16s median %8.3f ms   99th %8.3f ms   (%d orders)" % (what, med, p99, len(v)))
        else:
            print("   %-16s no samples" % what)
    if offsets:
        print("   resends of an unacknowledged packet, ms after its first send (%d rounds):" % len(offsets))
        for i, want in enumerate(kalipbench.RESEND_AT):
            got = [c[i] - want for c in offsets if len(c) > i]
            if got:
                med, _ = percentiles(got)
                print("     send %d  at %4d: offset median %+6.1f  min %+6.1f  max %+6.1f" % (
                    i + 1, want, med, min(got), max(got)))
        extra = sum(1 for c in offsets if len(c) != len(kalipbench.RESEND_AT))
        if extra:
            print("     %d rounds with other than %d sends" % (extra, len(kalipbench.RESEND_AT)))
        got = [g - kalipbench.GIVE_UP for g in give_ups]
        med, _ = percentiles(got)
        print("     give-up at %4d: offset median %+6.1f  min %+6.1f  max %+6.1f" % (
            kalipbench.GIVE_UP, med, min(got), max(got)))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build/run")
    p.add_argument("--prog", default="vmboard", choices=("vmboard", "vmboard-legacy"))
    p.add_argument("--orders", type=int, default=1000)
    a = p.parse_args()
    try:
        return run(os.path.abspath(a.build), a.orders, a.prog)
    except (vmbench.BenchError, AssertionError) as e:
        print("   the bench failed: %s" % str(e).splitlines()[0])
        return 1


if __name__ == "__main__":
    sys.exit(main())
