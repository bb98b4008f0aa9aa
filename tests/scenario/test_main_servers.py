"""Registration against call servers on the bench with a shortened tick.

A silent call server: from an empty configuration, which it fills with
its defaults, the board registers
unicast to the default call server, then twice to the multicast group,
then unicast again, with 4000, 5000 and 6000 ticks between the attempts.

Two call servers: a board registered with the central manager is told by a
dual-server restart order to follow the local manager; it registers again,
now with the local manager, and reports the restart."""

import os
import socket
import struct
import threading
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()

GROUP = "239.20.19.50"
GROUP_PORT = 6254
TICK_MS = 1


class GroupListener:
    """Member of the call servers' multicast group on the peers' side: the
    registrations sent to the group, one per sequence number."""

    def __init__(self, bench):
        s = bench.peer_socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((GROUP, GROUP_PORT))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(vmbench.KEST_ADDR)))
        s.settimeout(0.2)
        self.s = s
        self.seen = {}
        self.lock = threading.Lock()
        self.stop = False
        self.t = threading.Thread(target=self._read, daemon=True)
        self.t.start()

    def _read(self):
        while not self.stop:
            try:
                d = self.s.recv(2048)
            except socket.timeout:
                continue
            except OSError:
                return
            # Packet header of 14 bytes; the sequence number at 6.
            if len(d) < 14 + 9 or d[2] != 0x22:
                continue
            seq = d[6:8]
            with self.lock:
                if seq not in self.seen:
                    self.seen[seq] = (time.monotonic(), d[14:])

    def events(self):
        with self.lock:
            return sorted(self.seen.values(), key=lambda e: e[0])

    def close(self):
        self.stop = True
        self.t.join(2)
        self.s.close()


def registrations(kest, group):
    regs = [(t, "unicast", m) for t, m in kest.timed_events() if m[6] == 0x1F]
    regs += [(t, "multicast", m) for t, m in group.events() if m[6] == 0x1F]
    return sorted(regs, key=lambda r: r[0])


class Servers(unittest.TestCase):
    def bench(self):
        b = vmbench.Bench(BUILD, sim_dsp=True, env={"VMB_TICK_MS": str(TICK_MS)})
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        return b

    def test_silent_server_unicast_then_multicast(self):
        b = self.bench()
        k = Kest(b, local=vmbench.KEST_ADDR)
        self.addCleanup(k.close)
        g = GroupListener(b)
        self.addCleanup(g.close)

        deadline = time.monotonic() + 90
        while len(registrations(k, g)) < 4 and time.monotonic() < deadline:
            time.sleep(0.1)
        regs = registrations(k, g)[:4]
        self.assertEqual(["unicast", "multicast", "multicast", "unicast"], [r[1] for r in regs],
                         [r[1] for r in regs])
        mac = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
        for _, _, m in regs:
            self.assertEqual(b"\xfe\xfe\xfe\xfe", m[:4])
            ies = elements(m)
            # The empty configuration's identity: default own address,
            # default call server, no router, fixed mode with direct sending.
            self.assertEqual(66, len(ies))
            self.assertEqual(b"\x01\x06" + mac, ies[:8])
            self.assertEqual(bytes([2, 4, 10, 10, 10, 246]), ies[8:14])
            self.assertEqual(bytes([14, 4, 0, 0, 0, 0]), ies[45:51])
            self.assertEqual(bytes([86, 1, 25, 36, 4, 10, 10, 10, 2]), ies[51:60])
            self.assertEqual(bytes([50, 1, 0]), ies[33:36])
        # The defaults the empty store was given.
        s = vmbench.settings(b)
        for key, value in (("IF0DHCP", "FIXED"), ("IPMODE", "LOCAL"), ("SETDIRECTSENDING", "YES"),
                           ("KESPIPADDRESS", "10.10.10.2"), ("NULLPACKET", "5"), ("BTENABLE", "YES")):
            self.assertEqual(value, s.get(key), key)
        # Ticks never come faster than their length, so the gaps are at
        # least 4000, 5000 and 6000 ticks long (their exact tick counts are
        # a unit test's: a loaded machine stretches ticks unevenly).
        gaps = [regs[i + 1][0] - regs[i][0] for i in range(3)]
        for gap, ticks in zip(gaps, (4000, 5000, 6000)):
            # (less a margin for the time the listeners take to see them)
            self.assertGreaterEqual(gap, ticks * TICK_MS / 1000.0 * 0.8, gaps)

    def test_dual_servers_switch_to_the_local_manager(self):
        b = self.bench()
        central = Kest(b, local=vmbench.KEST_ADDR)       # 10.10.10.2, the configured server
        self.addCleanup(central.close)
        local = Kest(b, local=vmbench.GATEWAY_ADDR)      # 10.10.10.1, the local manager
        self.addCleanup(local.close)

        central.wait_code(0x1F, timeout=20)
        lcm = [int(x) for x in vmbench.GATEWAY_ADDR.split(".")]
        ccm = [int(x) for x in vmbench.KEST_ADDR.split(".")]
        # Both managers sit behind the peers' one interface, so they share
        # its MAC, which direct sending needs.
        link = b.peer_run(["ip", "-br", "link", "show", "lan0"], capture_output=True,
                          text=True).stdout.split()
        mac_text = link[2]
        lcm_mac = [int(x, 16) for x in mac_text.split(":")]
        ccm_mac = lcm_mac
        # Call-id set of a dual-server system: both managers' addresses.
        n0 = kalipbench.call_id_set(central, [36, 4] + ccm + [127, 12, 49, 4] + ccm + [50, 4] + lcm)
        central.wait_code(0x00, after=n0)
        n1 = len(central.events())
        central.order(CALL_IDS[0], 0x21, [0, 0])
        central.wait_code(0x28, after=n1)

        # The local manager's restart order, dual form, reset reason 2:
        # follow the local manager from now on.
        n2 = len(local.events())
        local.order(CALL_IDS[0], 0x01, [45, 1, 2, 36, 4] + lcm
                    + [127, 31, 49, 4] + ccm + [50, 4] + lcm + [53, 6] + ccm_mac
                    + [54, 6] + lcm_mac + [51, 1, 2])
        b.wait_console("KLP_SUB_IE_RESET_REASON from LCM = %s(mac:%s)"
                       % (vmbench.GATEWAY_ADDR, mac_text.replace(":", "")), timeout=10)
        b.wait_console("cmd_restart SR - RESET IP 3", timeout=10)
        reg = local.wait_code(0x1F, timeout=20, after=n2)[0]
        ies = elements(reg)
        self.assertEqual(bytes([36, 4] + lcm), ies[54:60], "the new call server in the registration")
        self.assertEqual(bytes([50, 1, 1]), ies[33:36], "cause 1 after a restart order")
        self.assertEqual([], [b"" for m in central.events()[n1:] if m[6] == 0x1F],
                         "no registration goes to the old server")


if __name__ == "__main__":
    vmbench.run_tests()
