"""A reboot request restarts the board on the same board root: the call
server's restart order with a new own address makes the board store it and
reboot (status 100); the bench starts it again on the same root, where the
files written before are still there and eth0 now carries the stored
address."""

import os
import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()
NEW_ADDR = [10, 10, 10, 77]


def config_text(root):
    out = b""
    for n in ("config1", "config2"):
        try:
            with open(os.path.join(root, "home", n), "rb") as f:
                out += f.read()
        except OSError:
            pass
    return out


class Reboot(unittest.TestCase):
    def test_restart_order_reboots_onto_the_same_root(self):
        # A longer watchdog than the board's 1.4 s wait in its reboot
        # routine, so that a loaded machine cannot turn the reboot into a
        # watchdog reset.
        with vmbench.Bench(BUILD, watchdog=4.0) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            marker = b.file("/mnt/nand1/msg/bench-marker")
            with open(marker, "w") as f:
                f.write("before the reboot\n")
            k = kalipbench.Kest(b)
            try:
                kalipbench.register(k)
                # Restart order, dual-server form: server mode 2, the call
                # server's own address, and a new address for the board.
                k.order(kalipbench.CALL_IDS[0], 0x01,
                        [45, 1, 2, 36, 4, 10, 10, 10, 2, 2, 4] + NEW_ADDR)
                end = b.wait_end(timeout=30)
            finally:
                k.close()
            self.assertEqual(end["why"], "reboot")
            self.assertEqual(end["status"], vmbench.REBOOT_STATUS)
            b.wait_boot(2, timeout=30)

            b.wait_console("MsgQ_id[APP_MAIN]", timeout=30, since=b.boot_mark(2))
            with open(marker) as f:
                self.assertEqual(f.read(), "before the reboot\n")
            self.assertIn(b"cmd_restart - RESET IP 1", config_text(b.root))
            addrs = b.board_run(["ip", "-4", "-o", "addr", "show", "dev", "eth0"]).stdout
            self.assertIn("10.10.10.77/24", addrs)
            self.assertEqual(b.boots(), 2)
        self.assertEqual(b.leftover_processes(), [])


if __name__ == "__main__":
    vmbench.run_tests()
