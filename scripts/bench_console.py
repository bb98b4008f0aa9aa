#!/usr/bin/python3
"""The maintenance console on the bench (make bench): time from Enter to the
next prompt for "help" and "ver -a" (and, on the pty, "mr" and "rp all" over
4 KB and "rd ... decode" of a 1,500-byte RTCP compound capture) on the
serial console and over the TCP maintenance line, the wake-ups per second of the console threads at
the password screen, at an idle prompt and while the PSU monitor watches the
serial line, and the time from a PSU message's CAN to the board's ACK.
Reported, not judged.

    scripts/bench_console.py --build build/run [--rounds 20]
"""

import argparse
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scenario"))

import vmbench  # noqa: E402

PASSWORD = "maint"
REMOTE_PASSWORD = "dflicko"
CONSOLE_THREADS = ("Maint_Task", "LMON_Task", "PsuMon_Task")


def percentiles(v):
    v = sorted(v)
    return v[len(v) // 2], v[min(len(v) - 1, int(len(v) * 0.99))]


def wakeups(pid, seconds):
    import benchmarks
    s0 = benchmarks.threads(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    s1 = benchmarks.threads(pid)
    wall = time.monotonic() - t0
    out = {}
    for tid, (name, n, _) in s1.items():
        if name in CONSOLE_THREADS:
            out[name] = out.get(name, 0) + (n - s0.get(tid, (name, n, 0))[1]) / wall
    return out


def show_wakeups(where, w):
    print("   wake-ups at %-16s %s" % (where + ":", ", ".join("%s %.1f/s" % kv for kv in sorted(w.items()))))


class Remote:
    """The TCP maintenance line from the peers' side."""

    def __init__(self, bench):
        self.s = bench.peer_socket(type=socket.SOCK_STREAM)
        self.s.settimeout(10)
        self.s.connect((vmbench.BOARD_ADDR, 5003))
        self.buf = b""

    def until(self, what, timeout=10):
        deadline = time.monotonic() + timeout
        while what not in self.buf:
            if time.monotonic() > deadline:
                raise vmbench.BenchError("TCP line: no %r" % what)
            d = self.s.recv(65536)
            if not d:
                raise vmbench.BenchError("TCP line closed")
            self.buf += d
        self.buf = self.buf[self.buf.index(what) + len(what):]

    def send(self, text):
        self.s.sendall(text.encode())


def run(build, rounds=20, prog="vmboard", idle=5):
    print("== maintenance console on the bench: %s, %d rounds per command" % (prog, rounds))
    import benchmarks
    with vmbench.Bench(build, prog=prog, sim_dsp=True, watchdog=0) as b:
        b.wait_console(" Board Issue     :", timeout=30)
        pid = benchmarks.host_pid(b)
        b.type("\r")
        b.wait_console("ENTER PASSWORD: ")
        time.sleep(0.5)
        show_wakeups("password screen", wakeups(pid, idle))
        m = b.mark()
        b.type(PASSWORD + "\r")
        b.wait_console("main> ", since=m)
        m = b.mark()
        b.type("bt\r")   # no call-server traces between the prompts
        b.wait_console("main> ", since=m)
        time.sleep(0.5)
        show_wakeups("idle prompt", wakeups(pid, idle))

        for cmd in ("help", "ver -a", "mr 10000000 0x1000"):
            t = []
            for _ in range(rounds):
                m = b.mark()
                t0 = time.monotonic()
                b.type(cmd + "\r")
                b.wait_console("\n\rmain> ", since=m)
                t.append((time.monotonic() - t0) * 1000)
            med, p99 = percentiles(t)
            print("   pty %-18s Enter to prompt: median %7.2f ms   99th %7.2f ms" % (cmd, med, p99))
        relay(b, rounds)
        psu(b, pid, rounds, idle)
        try:
            remote(b, rounds)
        except (OSError, vmbench.BenchError) as e:
            print("   tcp: the maintenance line did not serve: %s" % e)
    return 0


def rtcp_compound():
    """Ethernet, IPv4, UDP to port 5005 and 1,456 bytes of RTCP: an SR and
    an RR with 31 and 27 report blocks, an SDES with a CNAME, a BYE; two
    bytes of padding make 1,500 bytes."""
    def block(i):
        return "%08x" % (0x55660000 + i) + "05000102" "00010203" "00000010" "12345678" "00010000"
    sr = "9fc800c0" "11223344" "e123456789abcdef" "00000064" "0000000a" "00000640" + "".join(block(i) for i in range(31))
    rr = "9bc900a3" "11223344" + "".join(block(i) for i in range(27))
    sdes = "81ca0004" "11223344" "010a" + b"vmb@bench1".hex()
    bye = "81cb0001" "11223344"
    udp_len = 8 + 1456 + 2
    frame = ("02005e102030" "020000000001" "0800" "4500%04x12340000" % (20 + udp_len) + "4011abcd" "0a0a0a02"
             "0a0a0af6" "1389138d%04x0000" % udp_len + sr + rr + sdes + bye + "0000")
    assert len(frame) == 3000
    return "snap port=5005 dir=rx filter=no len=1500 ip 14 time 1767225600 123040 packet:" + frame + "\n"


def relay_answers(b, capture, stop):
    """Stands for the relay driver: answers each filter line with the capture."""
    log = b.file("/var/bench/relay.log")
    seen = 0
    while not stop.is_set():
        try:
            with open(log) as f:
                n = sum(l.startswith("dump ip=") for l in f.read().splitlines())
        except OSError:
            n = 0
        if n > seen:
            seen = n
            new = b.file("/proc/driver/relay_dump.new")
            with open(new, "w") as f:
                f.write(capture)
            os.rename(new, b.file("/proc/driver/relay_dump"))
        time.sleep(0.0005)


def relay(b, rounds):
    """ "rp all" over a 4 KB port table, and a snapshot decoded."""
    with open(b.file("/proc/driver/relay_ports"), "w") as f:
        f.write(" PORT: DEST              SRC               CH\n\r")
        for i in range(100):
            f.write("%5u: 0a0a0a02:%05u  0a0a0af6:%05u  %2u\n\r" % (50000 + 2 * i, 60000 + 2 * i, 8002 + 2 * i, i % 8))
    stop = threading.Event()
    t = threading.Thread(target=relay_answers, args=(b, rtcp_compound(), stop), daemon=True)
    t.start()
    try:
        for cmd in ("rp all", "rd port=5005 decode wait=100"):
            times = []
            for _ in range(rounds):
                m = b.mark()
                t0 = time.monotonic()
                b.type(cmd + "\r")
                b.wait_console("\n\rmain> ", since=m, timeout=30)
                times.append((time.monotonic() - t0) * 1000)
            med, p99 = percentiles(times)
            print("   pty %-18s Enter to prompt: median %7.2f ms   99th %7.2f ms" % (cmd.split(" wait")[0], med, p99))
    finally:
        stop.set()
        t.join(2)


def psu_frame(text):
    return b"\n\n" + text.encode() + b"\n\n\x18"


def wait_bytes(b, since, data, timeout=5):
    deadline = time.monotonic() + timeout
    while data not in b.console()[since:].encode("latin-1"):
        if time.monotonic() > deadline:
            raise vmbench.BenchError("PSU: no %r from the board" % data)
        time.sleep(0.0005)


def psu(b, pid, rounds, idle):
    """The PSU monitor named cabinet 5 and monitoring; a simulated PSU on
    the console pty."""
    m = b.mark()
    b.type("enamc 5\r")
    wait_bytes(b, m, b"\x1asetcn 005\r\x15")
    m = b.mark()
    b.type(psu_frame("PSU 01 MC5 READY"))
    wait_bytes(b, m, b"\x06\x15")
    time.sleep(0.5)
    show_wakeups("monitoring", wakeups(pid, idle))
    t = []
    for i in range(rounds):
        m = b.mark()
        frame = psu_frame("PSU 01 MC5 STATE %04d" % i)
        b.type(frame[:-1])
        time.sleep(0.05)
        t0 = time.monotonic()
        b.type(frame[-1:])
        wait_bytes(b, m, b"\x06")
        t.append((time.monotonic() - t0) * 1000)
    med, p99 = percentiles(t)
    print("   psu CAN to ACK:          median %7.2f ms   99th %7.2f ms" % (med, p99))


def remote(b, rounds):
    r = Remote(b)
    r.until(b"TCP_PASS : ")
    r.send(REMOTE_PASSWORD + "\r\n")
    r.until(b"accepted!")
    time.sleep(0.3)
    r.send("\r\n")
    r.until(b"ENTER PASSWORD: ")
    r.send(PASSWORD + "\r\n")
    r.until(b"main> ")
    r.send("dismc\r\n")
    r.until(b"main> ")
    for cmd in ("help", "ver -a"):
        t = []
        for _ in range(rounds):
            t0 = time.monotonic()
            r.send(cmd + "\r\n")
            r.until(b"\n\rmain> ")
            t.append((time.monotonic() - t0) * 1000)
        med, p99 = percentiles(t)
        print("   tcp %-8s Enter to prompt: median %7.2f ms   99th %7.2f ms" % (cmd, med, p99))
    r.s.close()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build/run")
    p.add_argument("--prog", default="vmboard", choices=("vmboard", "vmboard-legacy"))
    p.add_argument("--rounds", type=int, default=20)
    a = p.parse_args()
    try:
        return run(os.path.abspath(a.build), a.rounds, a.prog)
    except (vmbench.BenchError, AssertionError) as e:
        print("   the bench failed: %s" % str(e).splitlines()[0])
        return 1


if __name__ == "__main__":
    sys.exit(main())
