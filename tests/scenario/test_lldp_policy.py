"""The voice network policy on the bench: Debian's lldpd on the peers' end
of eth0, as a network-connectivity device with an LLDP-MED voice policy,
moves the board to its VLAN, priority and DSCP (the bench Ethernet driver's
tag, the type of service of the call-server packets at sim-kest, the
console lines, the next LLDPDU); frames that scapy builds are taken or
refused by what they carry."""

import re
import shutil
import socket
import time
import unittest

import lldppeer
import vmbench
from kalipbench import CALL_IDS, Kest

BUILD = vmbench.build_arg()
BOARD_MAC = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
NEIGHBOUR = "02:11:22:33:44:55"

try:
    from scapy.config import conf
    from scapy.contrib.lldp import (LLDPDUChassisID, LLDPDUEndOfLLDPDU, LLDPDUGenericOrganisationSpecific,
                                    LLDPDUPortID, LLDPDUTimeToLive)
    from scapy.layers.l2 import Ether
    from scapy.packet import Raw
    # Faulty frames too.
    conf.contribs["LLDP"].strict_mode_disable()
except ImportError:
    Ether = None


def lldpdu(policy, dst="01:80:c2:00:00:0e", ttl_tlv=None):
    """A switch's LLDPDU with an LLDP-MED network policy (application type and
    three policy bytes), built by scapy."""
    f = (Ether(dst=dst, src=NEIGHBOUR, type=0x88CC)
         / LLDPDUChassisID(subtype=4, id=bytes.fromhex(NEIGHBOUR.replace(":", "")))
         / LLDPDUPortID(subtype=5, id=b"ge1")
         / (Raw(ttl_tlv) if ttl_tlv is not None else LLDPDUTimeToLive(ttl=120))
         / LLDPDUGenericOrganisationSpecific(org_code=0x0012BB, subtype=2, data=policy)
         / LLDPDUEndOfLLDPDU())
    return bytes(f)


def advertised_policy(frame):
    """The policy bytes of the board's LLDPDU (after the application type)."""
    o = 14
    while o + 2 <= len(frame):
        t, n = frame[o] >> 1, (frame[o] & 1) << 8 | frame[o + 1]
        if t == 0:
            break
        v = frame[o + 2:o + 2 + n]
        if t == 127 and v[:4] == b"\x00\x12\xbb\x02":
            return v[4:8]
        o += 2 + n
    return None


@unittest.skipUnless(lldppeer.have_lldpd() and lldppeer.have_tshark(), "lldpd and tshark (scripts/setup)")
class Policy(unittest.TestCase):
    def bench(self, settings, before=()):
        root = vmbench.store_root(settings, prefix="vmbench-lldp-")
        self.addCleanup(shutil.rmtree, root, True)
        b = vmbench.Bench(BUILD, root=root, before_board=list(before))
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        k = Kest(b)
        self.addCleanup(k.close)
        return b, k

    def board_tos(self, k):
        """The type of service of the board's answer to an order sent now."""
        start = k.count()
        k.order(CALL_IDS[0], 0x00, [])
        def answer():
            with k.lock:
                got = [p for p in k.packets[start:] if p.get("src", "").startswith(vmbench.BOARD_ADDR)]
            return got and got[0]
        got = vmbench.wait_until(k.bench, answer, 10)
        if not got:
            self.fail("no answer from the board")
        return got["tos"]

    def tracing(self, b):
        """Logs in on the console and switches the agent's trace on: it shows
        each frame the agent processes and the state that follows."""
        vmbench.console_login(b)
        self.assertIn("LLDP trace -> enabled", vmbench.console_line(b, "lldp traceon"))

    def processed(self, b, frame, what, timeout=20):
        """Sends frame and returns once the agent has processed it (its bytes
        dumped after "Processing Frame", then the receive state machine's
        next step); sent again while the agent, in its first ticks, drops
        frames (a copy processed late is the same frame again). Returns the
        console position before it."""
        mark = at = b.mark()
        deadline = vmbench.Deadline(b, timeout)
        again = 0
        while True:
            if time.monotonic() > again:
                self.sock.send(frame)
                again = time.monotonic() + 2
            text = b.console()
            found = text.find("(eth0) Processing Frame", at)
            if found < 0:
                self.assertGreater(deadline.left(), 0, "the agent did not process the frame " + what)
                time.sleep(0.05)
                continue
            end = b.wait_console("RX_FRAME -> ", since=found, timeout=10).start()
            got = bytearray()
            for line in b.console()[found:end].splitlines()[2:]:
                m = re.match(r"[0-9a-f]{3}\|((?:[0-9a-f]{2} )+)", line)
                if not m:
                    break
                got += bytes.fromhex(m.group(1))
            if bytes(got[:len(frame)]) == frame:
                return mark
            at = end

    def raw_sender(self, b):
        s = b.peer_socket(socket.AF_PACKET, socket.SOCK_RAW, 0)
        s.bind(("kest0", 0))
        self.addCleanup(s.close)
        return s

    def test_switch_policy_moves_the_board(self):
        cap = lldppeer.Capture(vmbench.BOARD_MAC)
        self.addCleanup(cap.close)
        peer = lldppeer.LldpPeer(med_class=4, config=[
            "configure med policy application voice tagged vlan 300 priority video dscp 34"])
        self.addCleanup(peer.close)
        b, k = self.bench([("LLDP_MEDCTRL_LAN1", "1")], before=[cap.command(), peer.command()])
        peer.attach(b)
        self.assertEqual(b"\x00\x00\x04", advertised_policy(lldppeer.frame_bytes(cap.frames(1, timeout=20, bench=b)[0]))[1:],
                         "untagged, priority 0, DSCP 4 before")
        self.assertEqual(16, self.board_tos(k))

        b.wait_console(re.compile(r" \(B\) VLAN ID             : 300 \(65535\)\r+\n"
                                  r" \(B\) Layer 2 Priority    : 4 \(0\)\r+\n"), timeout=20)
        self.assertIn(" DSCP Value          : 34 (4)", b.console())
        self.assertEqual((4, 300), b.vlan()["eth0"])
        self.assertEqual(136, self.board_tos(k))
        # The same policy again, every second: nothing more.
        sent = peer.sent()
        self.assertTrue(vmbench.wait_until(b, lambda: peer.sent() >= sent + 3, 20, poll=0.1), "lldpd sends no more")
        self.assertEqual(1, b.console().count("(B) VLAN ID"))
        self.assertEqual(1, b.console().count("DSCP Value          :"))
        self.assertEqual((4, 300), b.vlan()["eth0"])
        self.assertNotIn("IF0VLANTAG", vmbench.settings(b), "nothing is stored")

        # Another switch takes over: VLAN 1000, priority 6, DSCP 46 (47 D1 AE);
        # the board's next LLDPDU advertises it.
        peer.stop()
        if Ether is None:
            return
        self.raw_sender(b).send(lldpdu(b"\x01\x47\xd1\xae"))
        b.wait_console(" (B) VLAN ID             : 1000 (300)", timeout=10)
        self.assertEqual((6, 1000), b.vlan()["eth0"])
        frames = cap.frames(2, timeout=40, bench=b)
        self.assertEqual(2, len(frames))
        self.assertEqual(b"\x01\x47\xd1\xae", advertised_policy(lldppeer.frame_bytes(frames[1])))

    @unittest.skipIf(Ether is None, "python3-scapy (scripts/setup)")
    def test_frames_that_may_not_move_the_board(self):
        good = b"\x01\x42\x59\x22"   # voice, VLAN 300, priority 4, DSCP 34
        b, k = self.bench([("LLDP_MEDCTRL_LAN1", "1")])
        b.wait_console("LLDP : On, MED : On", timeout=20)
        self.sock = self.raw_sender(b)
        self.tracing(b)
        board = vmbench.BOARD_MAC
        refused = [
            ("to the board's MAC", lldpdu(good, dst=board)),
            ("application type 2", lldpdu(b"\x02\x42\x59\x22")),
            ("unknown policy", lldpdu(b"\x01\xc2\x59\x22")),
            ("TTL TLV of 3 bytes", lldpdu(good, ttl_tlv=b"\x06\x03\x00\x78\x00")),
        ]
        first = b.mark()
        for what, frame in refused:
            self.processed(b, frame, what)
            self.assertNotIn("VLAN ID", b.console()[first:], what)
            self.assertNotIn("DSCP Value", b.console()[first:], what)
            self.assertIsNone(b.vlan()["eth0"], what)
        self.assertEqual(16, self.board_tos(k))
        # Untagged: the DSCP only.
        mark = self.processed(b, lldpdu(b"\x01\x02\x59\x22"), "untagged")
        b.wait_console(" DSCP Value          : 34 (4)", timeout=5, since=mark)
        self.assertIsNone(b.vlan()["eth0"])
        self.assertEqual(136, self.board_tos(k))
        mark = self.processed(b, lldpdu(good), "good")
        b.wait_console(" (B) VLAN ID             : 300 (65535)", timeout=5, since=mark)
        self.assertEqual((4, 300), b.vlan()["eth0"])

    @unittest.skipIf(Ether is None, "python3-scapy (scripts/setup)")
    def test_with_lldp_med_off_a_policy_changes_nothing(self):
        b, k = self.bench([])
        b.wait_console("LLDP : On, MED : Off", timeout=20)
        self.sock = self.raw_sender(b)
        self.tracing(b)
        mark = self.processed(b, lldpdu(b"\x01\x42\x59\x22"), "the policy")
        self.assertNotIn("VLAN ID", b.console()[mark:])
        self.assertIsNone(b.vlan()["eth0"])
        self.assertEqual(16, self.board_tos(k))


if __name__ == "__main__":
    vmbench.run_tests()
