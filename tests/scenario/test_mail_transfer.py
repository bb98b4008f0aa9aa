"""Message transfer on the bench: sim-kest sends order 0xAA, the board
answers 0xA8 and pushes the station's messages to peer message servers
(pyftpdlib in the peers' namespace, with a script of replies and a log of
every command): login, TYPE I, one PASV and STOR per message, the files
byte for byte, and the QUIT line that tells whether all went out. Order
and answer bytes are worked out by hand from the element lists."""

import os
import socket
import time
import unittest

import kalipbench
import mailbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements
from mailbench import ie

BUILD = vmbench.build_arg()
PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers", "ftpd_peer.py")
MAC = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
USER = "user " + MAC.hex()
SLOT = 9   # the board's slot of the call-id set (IE 72)
EXTRA = ["10.10.10.3", "10.10.10.4", "10.10.10.5", "10.10.10.6"]


class Ftpd(vmbench.Peer):
    def __init__(self, bench, root, host, port, args=()):
        self.dir = os.path.join(root, "peer", "%s_%d" % (host, port))
        os.makedirs(self.dir, exist_ok=True)
        self.host, self.port = host, port
        super().__init__(bench, ["/usr/bin/python3", "-W", "ignore", PEER, "--host", host, "--port", str(port),
                                 "--dir", self.dir, "--log", self.dir + ".log", "--user", USER,
                                 "--password", "kelbitun"] + list(args), self.dir + ".log")

    def commands(self):
        return [(e["cmd"], e["arg"]) for e in self.entries() if "cmd" in e]

    def quits(self):
        return [arg for c, arg in self.commands() if c == "QUIT"]

    def wait_quit(self, timeout=60, count=1):
        """The QUIT argument of transfer count, once it came."""
        deadline = vmbench.Deadline(self.bench, timeout)
        while True:
            quits = self.quits()
            if len(quits) >= count:
                return quits[count - 1]
            if deadline.left() <= 0:
                break
            time.sleep(0.1)
        raise AssertionError("no QUIT at %s:%d; log %s" % (self.host, self.port, self.entries()))

    def file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()


def order_aa(station, server, port, request):
    return (ie(6, [1, 0]) + ie(1, [station >> 8, station & 0xFF]) + ie(4, list(socket.inet_aton(server)))
            + ie(5, [port >> 8, port & 0xFF]) + ie(15, [request >> 8, request & 0xFF]))


def answer(station, request, result):
    return bytes([6, 2, 1, 0, 1, 2, station >> 8, station & 0xFF, 14, 6]) + MAC + bytes(
        [15, 2, request >> 8, request & 0xFF, 7, 1, result])


class Transfer(unittest.TestCase):
    def start(self):
        self.root = mailbench.store_root([])
        self.addCleanup(mailbench.cleanup, self.root)
        b = vmbench.Bench(BUILD, root=self.root, sim_dsp=True)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.start()
        self.addCleanup(b.stop)
        r = b.peer_run(["ip", "addr", "add", "10.10.10.3/24", "dev", "lan0"])
        for a in EXTRA[1:]:
            b.peer_run(["ip", "addr", "add", a + "/24", "dev", "lan0"])
        self.assertEqual(0, r.returncode, r.stderr)
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=(*kalipbench.CALL_SERVER, 72, 2, 0, SLOT), end_id=CALL_IDS[0], settle=0)
        return b, k

    def ftpd(self, b, host, port, args=()):
        f = Ftpd(b, self.root, host, port, args)
        self.addCleanup(f.close)
        return f

    def order(self, k, station, server, port, request, expect):
        self.assertEqual(expect, self.result(k, station, server, port, request))

    def result(self, k, station, server, port, request):
        """The result the board answers the order with (its answer's other
        bytes checked)."""
        n = len(k.events())
        k.order(CALL_IDS[1], 0xAA, order_aa(station, server, port, request))
        got = k.wait_code(0xA8, after=n)
        # After the slot element that the board puts first in its events.
        ev = [m for m in got if elements(m)[10:12] == bytes([station >> 8, station & 0xFF])]
        self.assertTrue(ev, [elements(m).hex() for m in got])
        self.assertEqual(CALL_IDS[1], ev[0][:4])
        el = elements(ev[0])
        self.assertEqual(bytes([72, 2, 0, SLOT]) + answer(station, request, el[-1]), el)
        return el[-1]

    def order_once_free(self, b, k, station, server, port, request, timeout=2):
        """An order to the server whose transfer has just sent its QUIT: the
        transfer thread closes its connections after the QUIT and only then
        frees the slot, which nothing outside the board shows but the order's
        answer. Refused as for a server being served (2, which changes
        nothing), it is sent again until it is accepted, within the deadline
        (moved on by the board's wait for a CPU)."""
        got = []

        def answered():
            got.append(self.result(k, station, server, port, request))
            return got[-1] != 2

        vmbench.wait_until(b, answered, timeout)
        self.assertEqual(1, got[-1], "the slot is still busy once the transfer has ended")

    def test_mailbox_pushed_and_repeated(self):
        b, k = self.start()
        root = self.root
        voice = {n: bytes((i * n) & 0xFF for i in range(20000 + n)) for n in (31, 32, 33, 34)}
        mailbench.write_msg(root, 31, "200", voice[31])
        mailbench.write_msg(root, 32, "200", voice[32], preamble=b"\x11" * 5000)
        mailbench.write_msg(root, 33, "200", voice[33], volume="mnt/nand2")
        mailbench.write_msg(root, 35, "2001", b"\x00" * 100)          # another station
        mailbench.write_msg(root, 36, "200", b"\x00" * 100, flag=1)    # a user greeting
        # A header that names another file as its preamble.
        with open(os.path.join(root, "etc", "autoload"), "wb") as f:
            f.write(b"image-slot-2")
        mailbench.write_msg(root, 34, "201", voice[34])
        with open(os.path.join(root, "mnt/nand1/msg/34.usr"), "r+b") as f:
            f.seek(44)
            f.write(b"../../etc/autoload".ljust(40, b"\0"))

        f = self.ftpd(b, vmbench.KEST_ADDR, 2121)
        self.order(k, 200, vmbench.KEST_ADDR, 2121, 7, 1)
        self.assertEqual("TRUE", f.wait_quit())
        cmds = f.commands()
        names = ["%d_%d.pcm" % (n, SLOT) for n in (32, 31, 33)]   # first volume, descending; then the second
        self.assertEqual([("USER", USER), ("PASS", "kelbitun"), ("TYPE", "I")]
                         + [x for n in names for x in (("PASV", ""), ("STOR", n))] + [("QUIT", "TRUE")], cmds)
        # The peer said 150 before each data connection came.
        seq = [("150" if e.get("reply", "").startswith("150") else "dataconn")
               for e in f.entries() if e.get("ev") == "dataconn" or e.get("reply", "").startswith("150")]
        self.assertEqual(["150", "dataconn"] * 3, seq)
        hdr = {n: mailbench.usr_header("200", "/mnt/nand1/msg/32.pre" if n == 32 else "empty") for n in (31, 32, 33)}
        self.assertEqual(hdr[31] + voice[31], f.file(names[1]))
        self.assertEqual(hdr[32] + b"\x11" * 5000 + voice[32], f.file(names[0]))
        self.assertEqual(hdr[33] + voice[33], f.file(names[2]))

        # Right after, the same server again (the slot's local port is in
        # TIME_WAIT): station 201, whose header's preamble is refused.
        self.order_once_free(b, k, 201, vmbench.KEST_ADDR, 2121, 8)
        self.assertEqual("TRUE", f.wait_quit(timeout=30, count=2))
        self.assertEqual(["TRUE"] * 2, f.quits())
        with open(os.path.join(root, "mnt/nand1/msg/34.usr"), "rb") as h:
            self.assertEqual(h.read(), f.file("34_%d.pcm" % SLOT))

    def test_replies_that_end_a_transfer(self):
        b, k = self.start()
        root = self.root
        for n in (41, 42, 43):
            mailbench.write_msg(root, n, "300", bytes([n]) * 3000)
        hosts = EXTRA
        after451 = self.ftpd(b, hosts[0], 2121, ["--after-data", "2=451 Local error"])
        stor550 = self.ftpd(b, hosts[1], 2121, ["--reply", "STOR=550 Denied", "--long-login"])
        type500 = self.ftpd(b, hosts[2], 2121, ["--reply", "TYPE=500 No", "--close-after", "STOR"])
        silent = self.ftpd(b, hosts[3], 2121, ["--silent-after", "TYPE"])
        # Four servers at once, side by side.
        for i, h in enumerate(hosts):
            self.order(k, 300, h, 2121, 20 + i, 1)
        # A second order for a server being served is refused.
        self.order(k, 300, hosts[3], 2121, 30, 2)

        self.assertEqual("FALSE", after451.wait_quit())
        stors = [a for c, a in after451.commands() if c == "STOR"]
        self.assertEqual(["43_%d.pcm" % SLOT, "42_%d.pcm" % SLOT], stors, "no third STOR after the 451")
        self.assertEqual("FALSE", stor550.wait_quit())
        self.assertIn(("PASS", "kelbitun"), stor550.commands())
        self.assertIn(("TYPE", "I"), stor550.commands(), "a multi-line 230 logs in")
        # TYPE refused: PASV all the same; the closed control connection
        # frees the slot (no QUIT can reach the peer).
        self.assertIn(("PASV", ""), type500.commands())
        # The silent peer: the slot is free again after 10 s (the board's
        # 10 s run late by as long as it waited for a CPU meanwhile).
        t0, starved = time.monotonic(), vmbench.Starved(b)
        self.assertEqual("FALSE", silent.wait_quit(timeout=20))
        self.assertLess(time.monotonic() - t0 - starved.more_ms() / 1000, 15)
        self.order_once_free(b, k, 300, hosts[3], 2121, 31)
        self.order(k, 300, hosts[2], 2121, 32, 1)


if __name__ == "__main__":
    vmbench.run_tests()
