#!/usr/bin/python3
"""Upgrade downloads on the bench (part of make bench): the call server
orders an upgrade of an 8 MB pack, by TFTP with block CRC from the
project's block-CRC server and by FTP (passive) from pyftpdlib; reported
are the download rate (KB/s from the first data to the last), the board's
CPU time per MB over the download and install, and the time from the
upgrade order to the reboot. Figures are reported, never judged."""

import argparse
import os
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


def one(build, prog, method, size):
    import benchmarks
    case = _Case()
    tmp = tempfile.mkdtemp(prefix="vmb-bench-upgrade-")
    try:
        b = vmbench.Bench(build, prog=prog, env=ub.FAST, watchdog=0)
        b.start()
        case.addCleanup(b.stop)
        k = Kest(b)
        case.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
        _, pack = ub.image_pack(size)
        if method == "TFTP":
            peer = ub.crc_tftpd(case, b, tmp, pack)
            started = lambda e: e["sock"] == "session"
            ended = lambda e: e["sock"] == "session" and e["hex"] == "00040000ffff"
        else:
            home = os.path.join(tmp, "home")
            os.makedirs(home)
            with open(os.path.join(home, "72K"), "wb") as f:
                f.write(pack)
            log = os.path.join(tmp, "ftp.log")
            peer = ub.Peer(b, ["/usr/bin/python3", "-W", "ignore", os.path.join(ub.PEERS, "upgrade_ftpd.py"),
                               "--host", vmbench.KEST_ADDR, "--dir", home, "--log", log,
                               "--user", "user " + ub.MAC.hex(), "--password", "kelbitun"], log)
            case.addCleanup(peer.close)
            started = lambda e: "mac" in e
            ended = lambda e: e.get("reply", "").startswith("226")
        pid = benchmarks.host_pid(b)
        t0 = time.monotonic()
        ub.order(k, vmbench.KEST_ADDR, None, 1, 1 if method == "TFTP" else 2)
        t_first = first_time(peer, started, 60)
        c_first = benchmarks.cpu_ticks(pid) if pid else 0
        t_last = first_time(peer, ended, 300)
        # The board's CPU time up to its reboot: the last reading while it lived.
        c_last = c_first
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
        print("   CPU time:   %.1f ms per MB (download and install)"
              % ((c_last - c_first) / benchmarks.CLK_TCK * 1000 / mb))
        print("   order to reboot: %.2f s" % (t_boot - t0))
        return 0
    finally:
        case.close()
        shutil.rmtree(tmp, True)


def run(build, prog="vmboard", size=8 * 1024 * 1024):
    rc = 0
    for method in ("TFTP", "FTP"):
        try:
            rc |= one(build, prog, method, size)
        except (vmbench.BenchError, AssertionError) as e:
            print("== upgrade by %s: the bench failed: %s" % (method, str(e).splitlines()[0]))
            rc = 1
    return rc


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", default="build/run")
    p.add_argument("--prog", default="vmboard", choices=("vmboard", "vmboard-legacy"))
    p.add_argument("--mb", type=int, default=8)
    a = p.parse_args()
    return run(os.path.abspath(a.build), a.prog, a.mb * 1024 * 1024)


if __name__ == "__main__":
    sys.exit(main())
