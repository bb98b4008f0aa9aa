"""The console's "ping", "ts", "mr" and "mw" in the bench's namespaces: echo
replies from the peers' end of eth0, names resolved by a name server on the
peers' side, the board's named threads, and the register window of the
bench's /dev/mem.

Names are resolved by a name server of a few lines here (RFC 1035, answers
built by hand) and by Debian's dnsmasq, which gets the bench's group shim:
inside the bench's user namespace it cannot drop its groups."""

import os
import re
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
PASSWORD = "maint"
NAMES = {"gw.bench.test": "10.10.10.1"}


class NameServer:
    """A recursive-looking name server: A records of NAMES, NXDOMAIN for any
    other name."""

    def __init__(self, bench):
        self.s = bench.peer_socket()
        self.s.bind((vmbench.KEST_ADDR, 53))
        self.s.settimeout(0.2)
        self.stop = False
        self.t = threading.Thread(target=self.serve, daemon=True)
        self.t.start()

    def serve(self):
        while not self.stop:
            try:
                q, peer = self.s.recvfrom(512)
            except socket.timeout:
                continue
            except OSError:
                return
            self.s.sendto(self.answer(q), peer)

    @staticmethod
    def answer(q):
        ident, = struct.unpack(">H", q[:2])
        labels, i = [], 12
        while q[i]:
            labels.append(q[i + 1:i + 1 + q[i]].decode())
            i += 1 + q[i]
        question = q[12:i + 5]
        name = ".".join(labels)
        if name in NAMES:
            rr = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 300, 4) + socket.inet_aton(NAMES[name])
            return struct.pack(">HHHHHH", ident, 0x8180, 1, 1, 0, 0) + question + rr
        return struct.pack(">HHHHHH", ident, 0x8183, 1, 0, 0, 0) + question

    def close(self):
        self.stop = True
        self.t.join(2)
        self.s.close()


class ConsoleDiagnostics(unittest.TestCase):

    def login(self, b):
        vmbench.console_login(b, PASSWORD)

    def run_line(self, b, line, timeout=15):
        return vmbench.console_line(b, line, timeout)

    def test_ping_and_names(self):
        with vmbench.Bench(BUILD) as b:
            dns = NameServer(b)
            try:
                b.wait_console(" Board Issue     :", timeout=20)
                self.login(b)
                o = self.run_line(b, "ping -c2 -i0.1 " + vmbench.GATEWAY_ADDR)
                got = re.findall(r" reply from 10\.10\.10\.1: seq=(\d+) time=\d+\.\d+ (ms|sec)\n", o)
                self.assertEqual([s for s, _ in got], ["1", "2"], o)

                o = self.run_line(b, "ping -c0 " + vmbench.GATEWAY_ADDR)
                self.assertNotIn("reply", o)
                self.assertNotIn("failure", o)

                o = self.run_line(b, "ping -c1 -w0.2 10.10.10.77")
                self.assertRegex(o, r" ping, failure\((-4|-6)\)\n")
                o = self.run_line(b, "ping -c1 0.0.0.0")
                self.assertIn(" no or invalid ip-address2!\n", o)
                self.assertNotIn("ping,", o)

                o = self.run_line(b, "ping -c1 -i0.1 -d%s gw.bench.test" % vmbench.KEST_ADDR)
                self.assertIn(" gw.bench.test -> 10.10.10.1, ttl=300 seconds\n", o)
                self.assertRegex(o, r" reply from gw\.bench\.test: seq=1 time=")

                o = self.run_line(b, "ping -c1 -d%s nothere.test" % vmbench.KEST_ADDR)
                self.assertIn(" dns query not found!\n", o)
                self.assertNotIn("reply", o)

                o = self.run_line(b, "ping")
                self.assertIn(" usage : ping |options| ip-address\n", o)
                o = self.run_line(b, "ping -c1")
                self.assertIn(" no or invalid ip-address!\n", o)
            finally:
                dns.close()

    @staticmethod
    def wait_answering(b, timeout=10):
        """Until the name server answers a query from the peers' side."""
        q = struct.pack(">HHHHHH", 7, 0x0100, 1, 0, 0, 0) + b"\x02gw\x05bench\x04test\x00\x00\x01\x00\x01"
        s = b.peer_socket()
        s.settimeout(0.2)
        deadline = time.monotonic() + timeout
        try:
            while True:
                s.sendto(q, (vmbench.KEST_ADDR, 53))
                try:
                    if s.recv(512)[:2] == q[:2]:
                        return
                except socket.timeout:
                    pass
                except OSError:
                    time.sleep(0.05)  # refused: not listening yet
                if time.monotonic() > deadline:
                    raise AssertionError("the name server does not answer")
        finally:
            s.close()

    def test_names_through_dnsmasq(self):
        dnsmasq = shutil.which("dnsmasq", path="/usr/sbin:/usr/bin")
        if dnsmasq is None:
            self.skipTest("dnsmasq is not installed (scripts/setup)")
        shim = os.path.join(BUILD, "sim", "nogroups.so")
        with vmbench.Bench(BUILD) as b:
            b.peer_popen(["/usr/bin/env", "LD_PRELOAD=" + shim, dnsmasq, "--no-daemon", "--conf-file=/dev/null",
                          "--no-resolv", "--no-hosts", "--user=root", "--group=root", "--pid-file=",
                          "--bind-interfaces", "--listen-address=" + vmbench.KEST_ADDR, "--local-ttl=300",
                          "--address=/gw.bench.test/10.10.10.1", "--address=/nothere.test/"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.wait_answering(b)
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            o = self.run_line(b, "ping -c1 -i0.1 -d%s gw.bench.test" % vmbench.KEST_ADDR)
            self.assertIn(" gw.bench.test -> 10.10.10.1, ttl=300 seconds\n", o)
            self.assertRegex(o, r" reply from gw\.bench\.test: seq=1 time=")
            o = self.run_line(b, "ping -c1 -d%s nothere.test" % vmbench.KEST_ADDR)
            self.assertIn(" dns query not found!\n", o)
            self.assertNotIn("reply", o)

    def test_register_window(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            o = self.run_line(b, "mw.4 10000010 0x12345678")
            self.assertIn(" Addr(0x10000010) : old(0x00000000) ==> new(0x12345678)", o)
            o = self.run_line(b, "mr 10000010")
            self.assertIn("\n\r 10000010 12345678 00000000 00000000 00000000  .4Vx....", o)
            o = self.run_line(b, "mr 0x20000000")
            self.assertIn(" invalid address range! addr=0x20000000", o)
            # The board's /dev/mem holds what was written.
            with open(b.file("/dev/mem"), "rb") as f:
                f.seek(0x10000010)
                self.assertEqual(f.read(4), bytes.fromhex("78563412"))

    def test_thread_list(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            o = self.run_line(b, "ts")
            self.assertIn("*** Thread Information ***\n", o)
            names = re.findall(r"\[\d\d\] pid=\d+, entry=(\S+)\n", o)
            for name in ("Maint_Task", "LMON_Task", "PsuMon_Task"):
                self.assertIn(name, names)


if __name__ == "__main__":
    vmbench.run_tests()
