#!/usr/bin/python3
"""Upgrade downloads on the bench (part of make bench): the call server
orders an upgrade of an 8 MB pack, by TFTP with block CRC from the
project's block-CRC server and by FTP (passive) from pyftpdlib; reported
are the download rate (KB/s from the first data to the last), the board's
CPU time per MB over the download and install (the whole board process,
its ended threads too), split at the end of the download, and the
time from the upgrade order to the reboot; for TFTP also the download's
CPU time by thread (the download thread, the line monitor that drains its
console line per block, the rest). Two references follow, each fetching the
same pack over the same path: the board's TFTP client alone
(vmb-tftp-fetch, no console, no other threads), and the floor of this
machine's virtual network, a bare lock-step read that makes one receive and
one send per block and nothing else (vmb-lockstep-floor).

The peers' end of eth0 takes the board's frames in a kernel thread of its
own (threaded_rx.py): otherwise the kernel runs each datagram's delivery
through the bridge into the server's socket, and the server's wake-up, on
the sending board thread and charges it to the board. What stays the
board's is its own: the system calls, its side of the stack, and the sleep
and wake-up of the download thread between blocks. Figures are reported,
never judged."""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scenario"))

import kalipbench  # noqa: E402
import upgradebench as ub  # noqa: E402
import vmbench  # noqa: E402
from kalipbench import CALL_IDS, Kest  # noqa: E402


class _Case:
    """The cleanups a scenario helper registers, run at the end."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, f, *a):
        self.cleanups.append((f, a))

    def skipTest(self, why):
        raise vmbench.BenchError(why)

    def close(self):
        for f, a in reversed(self.cleanups):
            try:
                f(*a)
            except Exception:
                pass


def first_time(peer, pred, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(pred(e) for e in peer.entries()):
            return time.monotonic()
        time.sleep(0.02)
    return None


def threaded_rx(b):
    """The peers' end of eth0 on a receive thread of its own (after each
    boot: the pair is made anew); False when the kernel refuses it."""
    r = b.peer_run(["/usr/bin/python3", os.path.join(HERE, "threaded_rx.py"), "kest0"])
    if r.stdout.strip() != "threaded":
        print("   (the peers' end of eth0 delivers on the board's thread: %s)"
              % (r.stdout.strip() or r.stderr.strip() or "no answer"))
        return False
    return True


def by_thread(before_order, at_first, at_last, mb):
    """The download's ms per MB: the threads that the order started, the
    line monitor, the rest of the board."""
    spent = {t: ns - at_first.get(t, (name, 0))[1] for t, (name, ns) in at_last.items()}
    new = sum(ns for t, ns in spent.items() if t not in before_order)
    lmon = sum(ns for t, ns in spent.items() if t in before_order and at_last[t][0] == "LMON_Task")
    rest = sum(spent.values()) - new - lmon
    return tuple(ns / 1e6 / mb for ns in (new, lmon, rest))


def client_alone(b, tmp, pack, argv):
    """CPU ms per MB of a TFTP client (argv) alone fetching pack in the
    board's namespaces (its own process, timed by the rusage of its
    children)."""
    peer = ub.crc_tftpd(_Case(), b, tmp, pack)
    try:
        code = ("import resource, subprocess, sys\n"
                "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)\n"
                "u = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
                "print(r.returncode, u.ru_utime + u.ru_stime)\n")
        r = b.board_run(["/usr/bin/python3", "-c", code] + argv, timeout=300)
        m = re.search(r"^(\d+) ([\d.]+)$", r.stdout, re.M)
        if not m or m.group(1) != "0":
            return None
        return float(m.group(2)) * 1000 / (len(pack) / 1048576.0)
    finally:
        peer.close()


def references(b, build, tmp, pack):
    """The board's client alone, then the floor: a bare lock-step read (one
    receive and one send per block, nothing else) over the same path."""
    tools = os.path.join(build, "sim")
    for what, argv in (("the TFTP client alone", [os.path.join(tools, "vmb-tftp-fetch"), "--crc",
                                                   vmbench.KEST_ADDR, "72K", "/dev/null"]),
                       ("floor, one receive and one send per block",
                        [os.path.join(tools, "vmb-lockstep-floor"), vmbench.KEST_ADDR, "72K"])):
        threaded_rx(b)
        ms = client_alone(b, tmp, pack, argv)
        print("   reference:  %s over the same path: %s per MB"
              % (what, "%.1f ms" % ms if ms is not None else "(failed)"))


def one(build, prog, method, size):
    import benchmarks
    case = _Case()
    tmp = tempfile.mkdtemp(prefix="vmb-bench-upgrade-")
    try:
        b = vmbench.Bench(build, prog=prog, env=ub.FAST, watchdog=0)
        b.start()
        case.addCleanup(b.stop)
        threaded_rx(b)
        k = Kest(b)
        case.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
        _, pack = ub.image_pack(size)
        if method == "TFTP":
            peer = ub.crc_tftpd(case, b, tmp, pack)
            started = lambda e: e["sock"] == "session"
            # The ack of the last block (a short one: a pack of whole blocks
            # ends with an empty one).
            last_ack = "0004%04x" % ((len(pack) // 512 + 1) & 0xFFFF)
            downloaded = lambda e: e["sock"] == "session" and e["hex"] == last_ack
        else:
            home = os.path.join(tmp, "home")
            os.makedirs(home)
            with open(os.path.join(home, "72K"), "wb") as f:
                f.write(pack)
            log = os.path.join(tmp, "ftp.log")
            peer = vmbench.Peer(b, ["/usr/bin/python3", "-W", "ignore", os.path.join(ub.PEERS, "upgrade_ftpd.py"),
                               "--host", vmbench.KEST_ADDR, "--dir", home, "--log", log,
                               "--user", "user " + ub.MAC.hex(), "--password", "kelbitun"], log)
            case.addCleanup(peer.close)
            started = lambda e: "mac" in e
            downloaded = lambda e: e.get("reply", "").startswith("226")
        pid = benchmarks.host_pid(b)
        threads0 = benchmarks.run_ns(pid) if pid else {}
        t0 = time.monotonic()
        ub.order(k, vmbench.KEST_ADDR, None, 1, 1 if method == "TFTP" else 2)
        t_first = first_time(peer, started, 60)
        c_first = benchmarks.cpu_ticks(pid) if pid else 0
        threads1 = benchmarks.run_ns(pid) if pid else {}
        t_last = first_time(peer, downloaded, 300)
        c_mid = benchmarks.cpu_ticks(pid) if pid else 0
        threads2 = benchmarks.run_ns(pid) if pid else {}
        # The board's CPU time up to its reboot: the last reading while it lived.
        c_last = c_mid
        while pid and b.boots() < 2:
            try:
                c_last = benchmarks.cpu_ticks(pid)
            except OSError:
                break
            time.sleep(0.05)
        b.wait_boot(2, timeout=120)
        t_boot = time.monotonic()
        mb = len(pack) / 1048576.0
        print("== upgrade by %s: %.1f MB pack" % (method, mb))
        if t_first and t_last:
            print("   download:   %.0f KB/s" % (len(pack) / 1024.0 / max(t_last - t_first, 1e-3)))
        print("   CPU time:   %.1f ms per MB (download and install): download %.1f, install and reboot %.1f"
              % tuple(c / benchmarks.CLK_TCK * 1000 / mb for c in (c_last - c_first, c_mid - c_first, c_last - c_mid)))
        if method == "TFTP" and threads2:
            print("   download by thread (ms per MB): download thread %.1f, line monitor %.1f, rest %.1f"
                  % by_thread(threads0, threads1, threads2, mb))
        print("   order to reboot: %.2f s" % (t_boot - t0))
        if method == "TFTP":
            peer.close()   # the references' server takes port 69
            references(b, build, tmp, pack)
        return 0
    finally:
        case.close()
        shutil.rmtree(tmp, True)


def run(build, prog="vmboard", size=8 * 1024 * 1024, methods=("TFTP", "FTP")):
    rc = 0
    for method in methods:
        try:
            rc |= one(build, prog, method, size)
        except (vmbench.BenchError, AssertionError) as e:
            print("== upgrade by %s: the bench failed: %s" % (method, (str(e) or repr(e)).splitlines()[0]))
            rc = 1
    return rc


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", default="build/run")
    p.add_argument("--prog", default="vmboard", choices=("vmboard", "vmboard-legacy"))
    p.add_argument("--mb", type=int, default=8)
    p.add_argument("--method", choices=("TFTP", "FTP"), help="only this one")
    a = p.parse_args()
    return run(os.path.abspath(a.build), a.prog, a.mb * 1024 * 1024,
               (a.method,) if a.method else ("TFTP", "FTP"))


if __name__ == "__main__":
    sys.exit(main())
