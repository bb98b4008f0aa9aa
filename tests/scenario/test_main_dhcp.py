"""The board in DHCP mode ("IF0DHCP" anything but "FIXED"): it takes its own
address, netmask and gateway from eth0 as the kernel holds them (on the
bench there is no DHCP client; the launcher gives eth0 the boot
environment's values, which is what a DHCP server would have handed out),
starts and registers with the call server flagged as DHCP. A call-id set
that carries a different own address neither changes the address nor
reboots the board: it answers the set and completes the registration."""

import os
import shutil
import struct
import tempfile
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()


def store_root(settings):
    """A board root whose configuration holds only the given settings."""
    root = tempfile.mkdtemp(prefix="vmbench-dhcp-")
    os.makedirs(os.path.join(root, "home"))
    body = bytearray()
    for name, value in settings:
        n, v = name.encode() + b"\0", value.encode() + b"\0"
        body += bytes([len(n), len(v), 0, 0]) + n + v
    body += b"\0"
    img = bytearray(b"\xff" * 8192)
    img[4:4 + len(body)] = body
    struct.pack_into("<H", img, 2, 5)
    struct.pack_into("<H", img, 0, vmbench.crc16(img[2:]))
    with open(os.path.join(root, "home", "config1"), "wb") as f:
        f.write(img)
    return root


class Dhcp(unittest.TestCase):
    def setUp(self):
        self.root = store_root([("IF0DHCP", "DHCP")])
        self.addCleanup(shutil.rmtree, self.root, True)

    def bench(self):
        b = vmbench.Bench(BUILD, root=self.root, sim_dsp=True)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        return b

    def test_starts_registers_and_a_new_address_does_not_reboot(self):
        b = self.bench()
        k = Kest(b)
        self.addCleanup(k.close)

        reg = k.wait_code(0x1F, timeout=20)[0]
        ies = elements(reg)
        self.assertEqual(bytes([2, 4, 10, 10, 10, 246]), ies[8:14], "eth0's address")
        # Element 14: DHCP mode (bit 1), direct sending on (bit 0 clear).
        self.assertEqual(bytes([14, 4, 0, 0, 0, 2]), ies[45:51])
        # Element 56: the gateway, eth0's default route.
        gw = [int(x) for x in vmbench._bench.BOARD_GATEWAY.split(".")]
        self.assertEqual(bytes([56, 4] + gw), ies[-6:])
        s = vmbench.settings(b)
        self.assertEqual("DHCP", s.get("IF0DHCP"))
        self.assertEqual("Dynamic", s.get("IF0DHCP_A"))
        self.assertEqual("10.10.10.246", s.get("IF0IPADDRESS_A"))
        self.assertEqual(vmbench._bench.BOARD_GATEWAY, s.get("IF0IPGATEWAY_A"))
        self.assertEqual("255.255.255.0", s.get("IF0IPNETMASK_A"))

        # A call-id set with a different own address: in fixed mode this
        # reboots before the answer; here the set is answered and the
        # registration completes.
        kalipbench.register(k, ies=(*kalipbench.CALL_SERVER, 2, 4, 10, 10, 10, 78, 72, 2, 0, 9))
        self.assertEqual([], b.ends())
        self.assertEqual(1, b.boots())
        s = vmbench.settings(b)
        self.assertNotEqual("10.10.10.78", s.get("IF0IPADDRESS"), "the address is not changed")
        self.assertEqual("NO", s.get("RESETCAUSE"), "no reset cause stored")

        # The board keeps answering at its address.
        n = kalipbench.call_id_set(k, kalipbench.CALL_SERVER + [2, 4, 10, 10, 10, 79])
        k.wait_code(0x00, after=n)
        n1 = len(k.events())
        k.order(CALL_IDS[2], 0x21, [0, 0])
        k.wait_code(0x28, after=n1)
        self.assertEqual([], b.ends())
        con = b.console()
        self.assertNotIn("reset_gw called", con)
        self.assertNotIn("bench: board rebooted", con)
        self.assertNotIn("KLP_IE_IP_ADDR", con)
        self.assertEqual(1, b.boots())


if __name__ == "__main__":
    vmbench.run_tests()
