#!/usr/bin/python3
"""Benchmarks of the board (make bench). Figures are reported, never judged.

1. The idle board: the board runs on the bench for a while (30 s by
   default) and the script reports its CPU time per wall second, its
   wake-ups per second (voluntary and involuntary context switches of all
   its threads), its resident memory and the main loop's tick drift (its
   ticks counted by the watchdog pulses, against 100 a second).
2. The call-server link's latency, the resend times of an unacknowledged
   packet against 0, 300, 470, 660, 870 ms and its give-up at 1,100 ms,
   and the maintenance console's response times and wake-ups
   (bench_kalip.py, bench_console.py).
3. Upgrade downloads of an 8 MB pack by TFTP and FTP (bench_upgrade.py).
4. Playback and recording under load (bench_playback.py).
5. Every Google Benchmark program of the build (bench/bench_*).
6. The older program idling like the first, and the build time of each
   program from a clean tree of its own (--build-times).
"""

import argparse
import glob
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scenario"))

import bench_console  # noqa: E402
import bench_kalip  # noqa: E402
import bench_upgrade  # noqa: E402
import bench_playback  # noqa: E402
import vmbench  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
TICK_MS = 10


def host_pid(bench):
    """The board's pid on this machine (the other benchmarks call this)."""
    return bench.host_pid()


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def status_fields(path, names):
    out = {}
    try:
        with open(path) as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in names:
                    out[k] = int(v.split()[0])
    except OSError:
        pass
    return out


def run_ns(pid):
    """Per thread: {tid: (name, CPU time in ns)} from the scheduler's own
    count, finer than the clock ticks of /proc/PID/stat."""
    out = {}
    for t in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(t + "/comm") as c:
                name = c.read().strip()
            with open(t + "/schedstat") as st:
                ns = int(st.read().split()[0])
        except (OSError, IndexError, ValueError):
            continue
        out[int(os.path.basename(t))] = (name, ns)
    return out


def bare_tick_start(build, seconds, period_ms=10):
    """A thread that does nothing but sleep to deadlines period_ms apart
    (sim/tools/bare_tick.cpp), for about `seconds`: what a wake-up costs on
    this machine before any work of its own. Started beside the board, so
    that both figures come from the same seconds of a shared machine, whose
    price of a wake-up moves by tens of per cent from minute to minute.
    None without the program."""
    prog = os.path.join(build, "sim", "vmb-bare-tick")
    ticks = max(1, int(seconds * 1000 / period_ms))
    try:
        return subprocess.Popen([prog, str(ticks), str(period_ms)], stdout=subprocess.PIPE, text=True)
    except OSError:
        return None


def bare_tick_us(proc, timeout):
    """The CPU time per wake-up in us of a bare_tick_start, None without it."""
    if proc is None:
        return None
    try:
        out, _ = proc.communicate(timeout=timeout)
        return float(out.split()[0])
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return None
    except (ValueError, IndexError):
        return None


def load_context():
    """The machine's load while a figure was taken (the machine may be shared)."""
    try:
        with open("/proc/loadavg") as f:
            la = f.read().split()[:3]
        return "load average %s, %d cores" % (" ".join(la), os.cpu_count() or 0)
    except OSError:
        return "load unknown"


def threads(pid):
    """Per thread: {tid: (name, context switches, CPU ticks)}."""
    out = {}
    for t in glob.glob("/proc/%d/task/*" % pid):
        f = status_fields(t + "/status", ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"))
        try:
            with open(t + "/comm") as c:
                name = c.read().strip()
            with open(t + "/stat") as st:
                fields = st.read().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
        out[int(os.path.basename(t))] = (name, sum(f.values()), ticks)
    return out


def idle_board(args):
    print("== idle board: %s, %d s after %d s of start-up" % (args.prog, args.time, args.settle))
    with vmbench.Bench(args.build, prog=args.prog, sim_dsp=args.sims, sim_kest=args.sims,
                       watchdog=0) as b:
        time.sleep(args.settle)
        pid = host_pid(b)
        if pid is None:
            print("   the board program is not running")
            return 1
        t0, c0, s0, w0 = time.monotonic(), cpu_ticks(pid), threads(pid), b.gpio().get("pulses", 0)
        n0 = run_ns(pid)
        # The references: the tick's 10 ms, and the 50 ms of the watchdog
        # toggle, which paces most of the idle loop's wake-ups.
        bare = [(ms, bare_tick_start(args.build, args.time, ms)) for ms in (10, 50)]
        time.sleep(args.time)
        t1, c1, s1, w1 = time.monotonic(), cpu_ticks(pid), threads(pid), b.gpio().get("pulses", 0)
        n1 = run_ns(pid)
        mem = status_fields("/proc/%d/status" % pid, ("VmRSS", "VmHWM"))
        wall = t1 - t0
        per = {tid: (name, n - s0.get(tid, (name, 0, 0))[1], ticks - s0.get(tid, (name, 0, 0))[2])
               for tid, (name, n, ticks) in s1.items()}
        total = sum(n for _, n, _ in per.values())
        print("   CPU time:   %.2f ms per s (%.3f %%)" % ((c1 - c0) / CLK_TCK * 1000 / wall,
                                                        (c1 - c0) / CLK_TCK * 100 / wall))
        # The same from the scheduler's nanosecond count, whole board and
        # main thread (the thread whose id is the process id).
        used = {tid: ns - n0.get(tid, (name, ns))[1] for tid, (name, ns) in n1.items()}
        whole = sum(used.values()) / 1e6 / wall
        main_ms = used.get(pid, 0) / 1e6 / wall
        # Per tick by the ticks counted (the watchdog line toggles every 5th).
        counted = (w1 - w0) * 5 if w1 > w0 else wall * 1000 / TICK_MS
        # The main loop wakes only for the ticks with work: per tick of
        # 10 ms and per wake-up of its thread.
        main_wakes = per.get(pid, ("main", 0, 0))[1]
        print("   CPU (ns):   whole board %.3f ms per s (%.3f %% of a core); main thread %.3f ms per s"
              " (%.1f us per tick; %.1f wake-ups per s, %.1f us each)"
              % (whole, whole / 10, main_ms, used.get(pid, 0) / 1e3 / counted, main_wakes / wall,
                 used.get(pid, 0) / 1e3 / main_wakes if main_wakes else 0.0))
        refs = ["%d ms: %s" % (ms, "%.1f us" % us if us is not None else "(no vmb-bare-tick)")
                for ms, us in ((ms, bare_tick_us(p, 10)) for ms, p in bare)]
        print("   reference:  a bare sleep loop in the same seconds, per wake-up at %s; %s"
              % (", ".join(refs), load_context()))
        print("   wake-ups:   %.1f per s, %d threads" % (total / wall, len(s1)))
        print("   resident:   %d kB (peak %d kB)" % (mem.get("VmRSS", 0), mem.get("VmHWM", 0)))
        # The main loop toggles the watchdog line every 5th tick.
        if w1 > w0:
            ticks, want = (w1 - w0) * 5, wall * 1000 / TICK_MS
            print("   main loop:  %d ticks in %.2f s (%d at %d ms a tick): drift %+.0f ticks, %+.1f ms"
                  % (ticks, wall, round(want), TICK_MS, ticks - want, (ticks - want) * TICK_MS))
        else:
            print("   main loop:  no watchdog pulses to count its ticks by")
        print("   by thread:  wake-ups per s, CPU ms per s (the scheduler's count)")
        for tid, (name, n, ticks) in sorted(per.items(), key=lambda kv: -kv[1][1]):
            print("     %8.1f %7.3f  %-16s %d" % (n / wall, used.get(tid, 0) / 1e6 / wall, name, tid))
    return 0


def build_times(args):
    """Wall time of building each program alone from a clean build tree of
    its own (the release configuration), with the jobs given."""
    src = os.path.abspath(os.path.join(HERE, ".."))
    rc = 0
    for prog in ("vmboard", "vmboard-legacy"):
        tree = os.path.join(args.build, "..", "bench-build-" + prog)
        subprocess.run(["rm", "-rf", tree], check=False)
        r = subprocess.run(["cmake", "-S", src, "-B", tree, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVMB_TESTS=OFF"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            print("== build time of %s: cmake failed" % prog)
            rc = 1
            continue
        t0 = time.monotonic()
        r = subprocess.run(["cmake", "--build", tree, "--target", prog, "-j", str(args.jobs)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = time.monotonic() - t0
        subprocess.run(["rm", "-rf", tree], check=False)
        if r.returncode != 0:
            print("== build time of %s: the build failed" % prog)
            rc = 1
            continue
        print("== build time of %s: %.1f s with %d jobs" % (prog, took, args.jobs))
    return rc


def google_benchmarks(args):
    progs = sorted(p for p in glob.glob(os.path.join(args.build, "bench", "bench_*"))
                   if os.access(p, os.X_OK) and os.path.isfile(p))
    if not progs:
        print("== no benchmark programs in %s/bench" % args.build)
        return 0
    rc = 0
    for p in progs:
        print("== %s" % os.path.basename(p))
        sys.stdout.flush()
        try:
            r = subprocess.run([p] + args.benchmark_args, timeout=args.timeout)
            if r.returncode != 0:
                print("   ended with status %d" % r.returncode)
                rc = 1
        except subprocess.TimeoutExpired:
            print("   stopped after %d s" % args.timeout)
            rc = 1
    return rc


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build/run")
    p.add_argument("--prog", default="vmboard", choices=("vmboard", "vmboard-legacy"))
    p.add_argument("--time", type=int, default=30, help="seconds of idling measured")
    p.add_argument("--settle", type=int, default=5, help="seconds of start-up left out")
    p.add_argument("--no-sims", dest="sims", action="store_false",
                   help="idle without the DSP and call-server simulators")
    p.add_argument("--skip-idle", action="store_true")
    p.add_argument("--orders", type=int, default=1000,
                   help="status orders for the call-server link latency (0: skip)")
    p.add_argument("--console-rounds", type=int, default=20,
                   help="commands per measurement of the console (0: skip)")
    p.add_argument("--upgrade-mb", type=int, default=8,
                   help="size of the pack of the upgrade downloads, MB (0: skip)")
    p.add_argument("--play-time", type=int, default=60,
                   help="seconds of each playback load (0: skip)")
    p.add_argument("--timeout", type=int, default=600, help="limit per benchmark program, s")
    p.add_argument("--build-times", action="store_true", help="also time a clean build of each program")
    p.add_argument("--jobs", type=int, default=6, help="jobs of the timed builds")
    p.add_argument("benchmark_args", nargs="*", help="arguments for the benchmark programs")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    rc = 0
    if not args.skip_idle:
        progs = [args.prog]
        if args.prog == "vmboard" and os.access(os.path.join(args.build, "apps", "vmboard-legacy"), os.X_OK):
            progs.append("vmboard-legacy")
        for prog in progs:
            try:
                rc |= idle_board(argparse.Namespace(**dict(vars(args), prog=prog)))
            except vmbench.BenchError as e:
                print("   the bench failed: %s" % str(e).splitlines()[0])
                rc = 1
    if args.build_times:
        rc |= build_times(args)
    if args.orders > 0:
        try:
            bench_kalip.run(args.build, orders=args.orders, prog=args.prog)
        except vmbench.BenchError as e:
            print("   the bench failed: %s" % str(e).splitlines()[0])
            rc = 1
    if args.console_rounds > 0:
        try:
            rc |= bench_console.run(args.build, rounds=args.console_rounds, prog=args.prog)
        except vmbench.BenchError as e:
            print("   the bench failed: %s" % str(e).splitlines()[0])
            rc = 1
    if args.upgrade_mb > 0:
        rc |= bench_upgrade.run(args.build, prog=args.prog, size=args.upgrade_mb * 1024 * 1024)
    if args.play_time > 0:
        rc |= bench_playback.run(args.build, seconds=args.play_time, prog=args.prog, host_pid=host_pid)
        if args.prog == "vmboard":
            # The older program's engine: its record thread and no drain.
            print("== the older program (vmboard-legacy)")
            rc |= bench_playback.run(args.build, seconds=args.play_time, prog="vmboard-legacy", host_pid=host_pid,
                                     loads=bench_playback.LOADS[::2], flood=False)
    rc |= google_benchmarks(args)
    return rc


if __name__ == "__main__":
    sys.exit(main())
