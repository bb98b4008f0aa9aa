"""The older program's destination MAC for transmit connects that name none:
the bench's gateway answers ARP with a MAC of its own, a host of its own
namespace sits on the board's network with another. Two connects towards
destinations beyond the router resolve the router once and write its MAC
into both relay rules towards the DSP; a host on the board's network gets
its own MAC; a silent one falls back to the router's learned MAC without a
second look-up of the router."""

import ctypes
import select
import socket
import struct
import subprocess
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS
from test_voice_connect import ie
from test_voice_dsp_startup import read

BUILD = vmbench.build_arg()

# Every protocol: a socket of one protocol on a bridge port sees nothing,
# the bridge takes the frame first.
ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4

BOARD = bytes([10, 10, 10, 246])             # the board's factory address ...
BOARD_MAC = bytes.fromhex("02564d000001")    # ... MAC
ROUTER = bytes([10, 10, 10, 254])            # ... and gateway
ROUTER_MAC = bytes.fromhex("0252000000fe")   # the peers' bridge, the gateway's end
HOST = bytes([10, 10, 10, 60])               # answers from its own namespace
HOST_MAC = bytes.fromhex("02480000003c")
SILENT = bytes([10, 10, 10, 61])             # on the board's network, nobody answers
FAR1 = bytes([192, 0, 2, 10])                # beyond the router
FAR2 = bytes([198, 51, 100, 20])


def tx(addr):
    # Transmit direction on connection 1, RTP port 40000, no IE 1.
    return ie(26, 1, 2) + ie(2, *addr) + ie(23, 0x9C, 0x40) + ie(27, 0) + ie(44, 1) + ie(82, 0x11, 0x22, 0x33, 0x44)


def record(addr, port, mac):
    """A relay address record as the driver takes it: address in host order
    and port, both little-endian, two zero bytes, MAC length 6, MAC, a zero."""
    return bytes(reversed(addr)) + bytes([port & 0xFF, port >> 8, 0, 0, 6]) + mac + b"\0"


SO_ATTACH_FILTER = 26


def arp_only(s):
    """Keeps only ARP frames in the socket's queue (ldh [12]; jeq 0x806;
    accept; drop), so other traffic on the link never crowds them out."""
    code = [(0x28, 0, 0, 12), (0x15, 0, 1, 0x0806), (0x06, 0, 0, 0xFFFF), (0x06, 0, 0, 0)]
    insns = ctypes.create_string_buffer(b"".join(struct.pack("HBBI", *i) for i in code))
    s.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER, struct.pack("HL", len(code), ctypes.addressof(insns)))


class Arp:
    """ARP requests the board sends on eth0, taken at the peers' end of its link."""

    def __init__(self, b):
        self.s = b.peer_socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        arp_only(self.s)
        self.s.bind(("kest0", ETH_P_ALL))
        self.requests = []

    def take(self):
        while select.select([self.s], [], [], 0)[0]:
            f, addr = self.s.recvfrom(2048)
            if (addr[2] != PACKET_OUTGOING and len(f) >= 42 and f[12:14] == b"\x08\x06"
                    and f[20:22] == b"\x00\x01" and f[6:12] == BOARD_MAC):
                self.requests.append(f)
        return self.requests

    def asked(self, target):
        return [f for f in self.take() if f[38:42] == target]

    def close(self):
        self.s.close()


class LegacyRouteMac(unittest.TestCase):
    def bench(self):
        b = vmbench.Bench(BUILD, prog="vmboard-legacy",
                          before_board=["ip link set %s address %s" % (_lan(), ROUTER_MAC.hex(":"))])
        return b, kalipbench.start_registered(self, b)

    def add_host(self, b, addr, mac):
        """A station of its own on the board's network: a network namespace
        with one veth into the peers' bridge; its kernel answers ARP."""
        p = b.peer_popen(["unshare", "--net", "--", "/bin/sh", "-c",
                          "echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6 2>/dev/null; "
                          "echo $$; exec sleep 120"],
                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(p.stdout.close)
        pid = p.stdout.readline().strip()
        self.assertTrue(pid.isdigit(), pid)
        steps = [["ip", "link", "add", "hst0", "type", "veth", "peer", "name", "eth0", "netns", pid],
                 ["ip", "link", "set", "hst0", "master", _lan(), "up"],
                 ["nsenter", "-t", pid, "-n", "--", "ip", "link", "set", "eth0", "address", mac.hex(":")],
                 ["nsenter", "-t", pid, "-n", "--", "ip", "addr", "add", "%s/24" % socket.inet_ntoa(addr),
                  "dev", "eth0"],
                 ["nsenter", "-t", pid, "-n", "--", "ip", "link", "set", "eth0", "up"]]
        for argv in steps:
            r = b.peer_run(argv)
            self.assertEqual(r.returncode, 0, "%s: %s" % (argv, r.stderr))

    def rules(self, b):
        head = "request 5 "
        return [bytes.fromhex(l.split(" ", 3)[3]) for l in read(b, "/var/bench/relay.log").splitlines()
                if l.startswith(head)]

    def connect(self, b, k, ch, addr):
        """Connects channel ch towards addr; returns its two new rules (RTP, RTCP)."""
        n = len(self.rules(b))
        k.order(CALL_IDS[ch], 0x42, tx(addr), slot=ch)
        deadline = time.monotonic() + 10
        while len(self.rules(b)) < n + 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        new = self.rules(b)[n:]
        self.assertEqual(len(new), 2, "relay rules after the connect of channel %d: %r" % (ch, new))
        return new

    def assert_towards(self, rules, ch, addr, mac):
        # Rules towards the DSP (kind 1): the board's relay port of the channel
        # with its MAC, then the destination's port with the given MAC.
        for rtcp, r in enumerate(rules):
            self.assertEqual(len(r), 48)
            self.assertEqual(r[4:8], bytes([rtcp, 0, 0, 0]))
            self.assertEqual(r[8:24], record(BOARD, 8002 + 4 * ch + rtcp, BOARD_MAC), r.hex())
            self.assertEqual(r[24:40], record(addr, 40000 + rtcp, mac), r.hex())
            self.assertEqual(r[41], 0x80)
            self.assertEqual(r[44:48], b"\x01\x00\x00\x00")

    def test_router_learned_once(self):
        b, k = self.bench()
        # The gateway's address stays on the bridge; the host has its own.
        self.add_host(b, HOST, HOST_MAC)
        arp = Arp(b)
        self.addCleanup(arp.close)

        self.assert_towards(self.connect(b, k, 3, FAR1), 3, FAR1, ROUTER_MAC)
        asked = arp.asked(ROUTER)
        self.assertEqual(len(asked), 1, [f.hex() for f in asked])
        # A broadcast request from the board's MAC and address.
        f = asked[0]
        self.assertEqual(len(f), 60)
        self.assertEqual(f[0:14], b"\xff" * 6 + BOARD_MAC + b"\x08\x06")
        self.assertEqual(f[14:22], bytes([0, 1, 8, 0, 6, 4, 0, 1]))
        self.assertEqual(f[22:32], BOARD_MAC + BOARD)

        # The next destination beyond the router takes the learned MAC.
        self.assert_towards(self.connect(b, k, 4, FAR2), 4, FAR2, ROUTER_MAC)
        self.assertEqual(len(arp.asked(ROUTER)), 1, "the router was looked up again")
        self.assertEqual(arp.asked(FAR2), [])

        # A station on the board's network: its own MAC.
        self.assert_towards(self.connect(b, k, 5, HOST), 5, HOST, HOST_MAC)
        self.assertEqual(len(arp.asked(HOST)), 1)

        # A silent one: looked up itself, then the router's learned MAC.
        mark = b.mark()
        self.assert_towards(self.connect(b, k, 6, SILENT), 6, SILENT, ROUTER_MAC)
        self.assertEqual(len(arp.asked(SILENT)), 1)
        b.wait_console("F> failed gethwaddress 1st - [-7]", since=mark)
        self.assertNotIn("failed gethwaddress 2nd", b.console()[mark:])

        self.assertEqual(len(arp.asked(ROUTER)), 1, "the router was looked up again")


def _lan():
    import bench
    return bench.LAN_BRIDGE


if __name__ == "__main__":
    vmbench.run_tests()
