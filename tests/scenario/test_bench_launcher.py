"""The launcher's own rules, without a board: the watchdog clock and the
devices' power-on state in the board root."""

import os
import struct
import tempfile
import unittest

import vmbench
import bench


class WatchdogClock(unittest.TestCase):
    def test_time_out_across_the_32_bit_wrap(self):
        cases = [
            # last pulse, now, time-out s, expired
            (1000, 2599, 1.6, False),
            (1000, 2601, 1.6, True),
            (0xFFFFFF00, 0x00000200, 1.6, False),   # 768 ms across the wrap
            (0xFFFFF000, 0x00000300, 1.6, True),    # 4,864 ms across the wrap
            (5000, 5000, 0.05, False),
        ]
        for last, now, timeout, want in cases:
            with self.subTest(last=last, now=now):
                self.assertEqual(bench.watchdog_expired(last, now, timeout), want)


class Identity(unittest.TestCase):
    def test_eth0_follows_the_stored_boot_environment(self):
        cases = [
            # bootenv file (None: none yet), address, prefix, MAC, peers' addresses
            (None, "10.10.10.246", 24, bench.BOARD_MAC,
             [("10.10.10.1", 24), ("10.10.10.2", 24), ("10.10.10.254", 24)]),
            ("ipaddr=192.168.7.20\ngatewayip=192.168.7.1\nnetmask=255.255.0.0\n"
             "ethaddr=00:11:22:33:44:55\n",
             "192.168.7.20", 16, "00:11:22:33:44:55",
             [("10.10.10.1", 24), ("10.10.10.2", 24), ("192.168.7.1", 16)]),
            # A gateway outside the network and a bad MAC are left out.
            ("ipaddr=10.10.10.30\ngatewayip=10.20.0.1\nnetmask=255.255.255.0\nethaddr=zz\n",
             "10.10.10.30", 24, bench.BOARD_MAC, [("10.10.10.1", 24), ("10.10.10.2", 24)]),
        ]
        for text, addr, prefix, mac, peers in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as root:
                bench.make_root(root)
                if text is not None:
                    with open(os.path.join(root, bench.BOOTENV_FILE), "w") as f:
                        f.write("bootcmd=bootmsp i\n" + text)
                ident = bench.stored_identity(root)
                self.assertEqual((ident["addr"], ident["prefix"], ident["mac"]), (addr, prefix, mac))
                self.assertEqual(bench.peer_addresses(ident), peers)


class PowerOn(unittest.TestCase):
    def test_power_on_clears_state_but_keeps_switch_and_issue(self):
        with tempfile.TemporaryDirectory() as root:
            bench.make_root(root)
            bench.power_on_devices(root, svc=1, issue=9)
            g = bench.Gpio(root)
            for i, v in ((bench.G_LEDS, 0xF), (bench.G_WDT_ON, 1), (bench.G_PULSES, 77)):
                g.set_word(i, v)
            g.close()

            bench.power_on_devices(root)
            st = bench.Gpio(root).state()
            self.assertEqual(st["leds"], dict.fromkeys(bench.LED_BITS, False))
            self.assertFalse(st["watchdog_on"])
            self.assertEqual(st["pulses"], 0)
            self.assertEqual((st["svc_switch"], st["board_issue"]), (1, 9))

            with open(os.path.join(root, bench.GPIO_FILE), "rb") as f:
                raw = f.read()
            self.assertEqual(len(raw), 64)
            self.assertEqual(raw[:4], b"VBGP")
            self.assertEqual(struct.unpack_from("<I", raw, 4 * bench.G_ISSUE)[0], 9)

    def test_a_foreign_state_file_gets_the_defaults(self):
        with tempfile.TemporaryDirectory() as root:
            bench.make_root(root)
            with open(os.path.join(root, bench.GPIO_FILE), "wb") as f:
                f.write(b"x" * 64)
            bench.power_on_devices(root)
            st = bench.Gpio(root).state()
            self.assertEqual((st["svc_switch"], st["board_issue"]), (0, bench.DEFAULT_ISSUE))

    def test_board_root_layout(self):
        with tempfile.TemporaryDirectory() as root:
            bench.make_root(root)
            bench.make_root(root)  # again on a kept root
            for d in ("home", "etc", "mnt/nand1/msg", "mnt/nand1/ppt", "mnt/nand2", "var/bench", "tmp"):
                self.assertTrue(os.path.isdir(os.path.join(root, d)), d)
            self.assertEqual(os.readlink(os.path.join(root, "dev/urandom")), "/dev/urandom")


if __name__ == "__main__":
    vmbench.run_tests()
