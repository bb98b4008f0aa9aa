"""The LLDP agent on the bench: the board's LLDPDUs on the peers' end of
eth0 as tshark decodes them and as Debian's lldpd sees the board; their
timing; LLDP-MED; the agent switched off at start; the process signals the
agent handles; and a board without the right to raw sockets."""

import os
import re
import shutil
import signal
import subprocess
import time
import unittest

import kalipbench
import lldppeer
import vmbench
from kalipbench import Kest

BUILD = vmbench.build_arg()
MAC = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
IP = bytes(int(x) for x in vmbench.BOARD_ADDR.split("."))
DESC = b"Tovra RUMO-6.0Be, 18 DEC 2012"


def tlvs(frame):
    """(type, information) of each TLV after the Ethernet header, End included."""
    out, o = [], 14
    while o + 2 <= len(frame):
        t, n = frame[o] >> 1, (frame[o] & 1) << 8 | frame[o + 1]
        out.append((t, frame[o + 2:o + 2 + n]))
        if t == 0:
            break
        o += 2 + n
    return out


def onlcr(text):
    """Text as it arrives from the serial line, which turns LF into CR LF."""
    return text.replace("\n", "\r\n")


AGENT_THREAD = "_lldpEvtThread"


def agent_waited_ms(b):
    """How long the agent's thread has waited for a CPU since it started."""
    names = set()
    for t in os.listdir("/proc/%d/task" % b.host_pid()):
        with open("/proc/%d/task/%s/comm" % (b.host_pid(), t)) as f:
            names.add(f.read().strip())
    assert AGENT_THREAD in names, "no agent thread among %s" % sorted(names)
    return b.run_delay_ms({AGENT_THREAD})


def board_ifindex(b):
    out = b.board_run(["ip", "-o", "link", "show", "eth0"]).stdout
    return int(out.split(":", 1)[0])


@unittest.skipUnless(lldppeer.have_tshark() and lldppeer.have_lldpd(), "tshark and lldpd (scripts/setup)")
class Agent(unittest.TestCase):
    def bench(self, settings=(), **kw):
        root = vmbench.store_root(settings, prefix="vmbench-lldp-")
        self.addCleanup(shutil.rmtree, root, True)
        cap = lldppeer.Capture(vmbench.BOARD_MAC)
        self.addCleanup(cap.close)
        b = vmbench.Bench(BUILD, root=root, before_board=[cap.command()], **kw)
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        return b, cap

    def test_lldpdus_on_eth0_as_peers_see_them(self):
        b, cap = self.bench()
        frames = cap.frames(1, timeout=20, bench=b)
        self.assertTrue(frames, "no LLDPDU")
        waited = [agent_waited_ms(b)]
        first = frames[0]
        index = board_ifindex(b)
        expected = (bytes.fromhex("0180c200000e") + MAC + b"\x88\xcc"
                    + b"\x02\x06\x05\x01" + IP
                    + b"\x04\x07\x03" + MAC
                    + b"\x06\x02\x00\x78"
                    + b"\x08\x04eth0"
                    + b"\x0a\x04RUMO"
                    + b"\x0c\x1d" + DESC
                    + b"\x0e\x04\x00\x20\x00\x20"
                    + b"\x10\x0c\x05\x01" + IP + b"\x03" + index.to_bytes(4, "big") + b"\x00"
                    + b"\x00\x00")
        self.assertEqual(100, len(expected))
        self.assertEqual(expected, lldppeer.frame_bytes(first))
        for line in ("100 bytes on wire", "Dst: 01:80:c2:00:00:0e",
                     "Chassis Id Subtype: Network address (5)", "Chassis Id: " + vmbench.BOARD_ADDR,
                     "Port Id Subtype: MAC address (3)", "Port Id: " + vmbench.BOARD_MAC,
                     "Seconds: 120", "Port Description: eth0", "System Name: RUMO",
                     "System Description: " + DESC.decode(), "Capabilities: 0x0020",
                     "Enabled Capabilities: 0x0020", "Management Address: " + vmbench.BOARD_ADDR,
                     "Interface Number: %d" % index, "End of LLDPDU"):
            self.assertIn(line, first)

        # lldpd started now learns the board from its next LLDPDU.
        peer = lldppeer.LldpPeer().start(b)
        self.addCleanup(peer.close)
        n = peer.wait_neighbor(lambda n: "lldp.kest0.chassis.name" in n, timeout=40)
        for key, value in (("chassis.ip", vmbench.BOARD_ADDR), ("port.mac", vmbench.BOARD_MAC),
                           ("chassis.name", "RUMO"), ("chassis.descr", DESC.decode()),
                           ("chassis.Tel.enabled", "on"), ("chassis.mgmt-ip", vmbench.BOARD_ADDR),
                           ("port.ttl", "120")):
            self.assertEqual(value, n.get("lldp.kest0." + key), key)

        # Then 30 ticks after the first tick, then every 31 ticks: the
        # tick is a second. The capture stamps each LLDPDU as the agent's
        # thread sends it. A tick that thread was kept from by a loaded
        # machine comes late and moves the ticks after it; a late LLDPDU
        # makes the next interval look short by as much. So each interval
        # allows for that thread's CPU wait from before the LLDPDU that
        # opens it (from its start, for the first) to after the one that
        # closes it.
        self.assertEqual(2, len(cap.frames(2, timeout=40, bench=b)), "second LLDPDU")
        waited.append(agent_waited_ms(b))
        frames = cap.frames(3, timeout=40, bench=b)
        self.assertEqual(3, len(frames), "third LLDPDU")
        waited.append(agent_waited_ms(b))
        t = [lldppeer.frame_time(f) for f in frames]
        self.assertAlmostEqual(30, t[1] - t[0], delta=1.5 + waited[1] / 1000)
        self.assertAlmostEqual(31, t[2] - t[1], delta=1.5 + (waited[2] - waited[0]) / 1000)

        # SIGHUP changes nothing; SIGTERM ends the board with status 0 and
        # removes the control socket's node.
        node = b.file("/var/run/lldpd.sock")
        self.assertTrue(os.path.exists(node))
        b.signal(signal.SIGHUP)
        time.sleep(0.5)
        self.assertEqual([], b.ends())
        self.assertTrue(os.path.exists(node))
        b.signal(signal.SIGTERM)
        end = b.wait_end(1, timeout=10)
        self.assertEqual("exit", end["why"])
        self.assertEqual(0, end["status"])
        self.assertFalse(os.path.exists(node))

    def test_console_command(self):
        b, cap = self.bench()
        b.wait_console(" Board Issue     :", timeout=30)
        vmbench.console_password(b, "maint")
        m = b.mark()
        b.type("lldp show\r")
        b.wait_console(onlcr("Asset ID                 : \r\n"), since=m, timeout=10)
        shown = b.console()[m:]
        for line in ("== LLDP Information == ", "LLDP                     : Enabled ",
                     "LLDP-MED                 : Disabled ", "Chassis ID               : 10:10:10:246 ",
                     "Port ID                  : %s " % vmbench.BOARD_MAC, "Time-to-live             : 120 ",
                     "Port Description         : eth0 ", "System Capabilities      : 0020 (Telephone)",
                     "Tagged Flag              : untagged ", "DSCP Value               : 4 ",
                     "Serial Number            : %s" % MAC.hex()):
            self.assertIn(onlcr(line + "\r\n"), shown)

        # Off and on again at once: the agent starts afresh (its first
        # LLDPDU), stores its switches and runs as one.
        frames = len(cap.frames(1, timeout=10, bench=b))
        m = b.mark()
        b.type("lldp set 0 0\r")
        b.type("lldp set 1 0\r")
        b.wait_console("LLDP : Off, MED : Off", since=m, timeout=10)
        b.wait_console("LLDP : On, MED : Off", since=m, timeout=10)
        self.assertEqual(frames + 1, len(cap.frames(frames + 1, timeout=10, bench=b)))
        st = vmbench.settings(b)
        self.assertEqual(("1", "0"), (st.get("LLDP_CTRL_LAN1"), st.get("LLDP_MEDCTRL_LAN1")))
        m = b.mark()
        b.type("lldp set 1 2\r")
        b.wait_console(onlcr("\r\nlldp set x x : LLDP & MED Enable/Disable (1:On, 0:Off)\r\n"), since=m, timeout=5)

    def test_med_tlvs(self):
        common = [("LLDP_MEDCTRL_LAN1", "1"), ("DIFFSERV_RTP", "ENABLED"), ("PHBCLASS_RTP", "PHB_EF"),
                  ("IF0PRIORITYTAG", "5")]
        for vlan, policy in (("100", b"\x01\x40\xc9\x6e"), (None, b"\x01\x00\x01\x6e")):
            with self.subTest(vlan=vlan):
                settings = common + ([("IF0VLANTAG", vlan)] if vlan else [])
                b, cap = self.bench(settings)
                frames = cap.frames(1, timeout=20, bench=b)
                self.assertTrue(frames, "no LLDPDU")
                t = tlvs(lldppeer.frame_bytes(frames[0]))
                self.assertEqual([1, 2, 3, 4, 5, 6, 7, 8], [x[0] for x in t[:8]])
                med = t[8:]
                self.assertEqual(b"\x00\x12\x0f\x01\x03\x24\x00\x00\x10", med[0][1])
                self.assertEqual(b"\x00\x12\xbb\x01\x00\x23\x02", med[1][1])
                self.assertEqual(b"\x00\x12\xbb\x02" + policy, med[2][1])
                inventory = [(x[1][3], x[1][4:]) for x in med[3:-1]]
                self.assertEqual([5, 6, 7, 8, 9, 10], [s for s, _ in inventory], "no asset ID (11)")
                self.assertEqual(b"60Be", inventory[2][1])
                self.assertEqual(MAC.hex().encode(), inventory[3][1])
                self.assertEqual(b"Bremmark-QX", inventory[4][1])
                self.assertEqual(b"RUMO", inventory[5][1])
                self.assertEqual((0, b""), med[-1])
                self.assertIn("Network Policy", frames[0])
                b.__exit__(None, None, None)

    def test_switched_off_at_start_sends_one_lldpdu_and_ends(self):
        b, cap = self.bench([("LLDP_CTRL_LAN1", "0")])
        b.wait_console("LLDP : Off, MED : Off", timeout=20)
        self.assertEqual(1, len(cap.frames(1, timeout=10, bench=b)))
        node = b.file("/var/run/lldpd.sock")
        self.assertTrue(vmbench.wait_until(b, lambda: not os.path.exists(node), 5),
                        "the agent thread ended and took its socket")
        self.assertEqual("0", vmbench.settings(b).get("LLDP_MEDCTRL_LAN1"))
        time.sleep(3)
        self.assertEqual(1, len(cap.frames()))

    def test_without_raw_sockets_the_board_goes_on(self):
        b, cap = self.bench(drop_caps=["net_raw"])
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        k = Kest(b)
        self.addCleanup(k.close)
        b.wait_console("LLDP : On, MED : Off", timeout=20)
        kalipbench.register(k)
        self.assertEqual([], b.ends())
        self.assertEqual([], cap.frames())
        self.assertFalse(os.path.exists(b.file("/var/run/lldpd.sock")))


if __name__ == "__main__":
    vmbench.run_tests()
