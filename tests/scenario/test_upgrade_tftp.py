"""Upgrade orders by TFTP with block CRC on the bench: sim-kest orders the
upgrade, the project's scripted block-CRC server (tests/scenario/peers)
serves the pack with bad CRCs, a duplicate, an early block and a
stranger's packet, or falls silent, or refuses; the board installs the
pack byte for byte, sends the upgrade-done packets and reboots, or ends
its attempts without a reboot and with the watchdog on. The order and the
packets are written from their layouts by hand."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import upgradebench as ub
import vmbench
import webclient

BUILD = vmbench.build_arg()
DONE = "00040000ffff"   # ACK of block 0 with 0xFFFF: the upgrade is done


def ack(n):
    return struct.pack(">HH", 4, n).hex()


class TftpUpgrade(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vmb-tftp-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def requests(self, peer):
        return [e for e in peer.entries() if e["sock"] == "main" and e["hex"].startswith("0001")]

    def test_fixed_server_with_bad_packets_installs_and_reboots(self):
        b, k = ub.start(self)
        image, pack = ub.image_pack(40 * 1024 + 77)
        peer = ub.crc_tftpd(self, b, self.tmp, pack,
                            ["--bad-crc", "3", "--duplicate", "5", "--early", "7", "--stranger", "9"])
        ub.order(k, vmbench.KEST_ADDR, b"72Kmain.rom", 1, 1)
        b.wait_boot(2, timeout=60)
        self.assertEqual("reboot", b.ends()[0]["why"])
        # The read request as the layout gives it: opcode 1, name, 0, "octet", 0.
        req = self.requests(peer)
        self.assertEqual(1, len(req), req)
        self.assertEqual((b"\x00\x01" + b"72Kmain.rom\x00octet\x00").hex(), req[0]["hex"])
        session = [e["hex"] for e in peer.entries() if e["sock"] == "session"]
        blocks = (len(pack) // 512) + 1
        acks = [h for h in session if h != DONE]
        self.assertEqual([ack(n) for n in range(1, blocks + 1)], sorted(set(acks), key=acks.index))
        self.assertEqual(5, session.count(DONE))
        self.assertEqual([], [e for e in peer.entries() if e["sock"] == "other"], "nothing to the stranger")
        self.assertEqual(image, ub.file(b, "/home/_main_app1.rom"))
        self.assertEqual(b"/home/_main_app1.rom", ub.file(b, "/etc/autoload"))
        s = vmbench.settings(b)
        self.assertEqual("NO", s.get("UPGRADE"))
        for key in ("UPGR_METHOD", "UPGR_MODE", "UPGR_SERV", "UPGR_FILENAME"):
            self.assertNotIn(key, s)
        self.assertTrue(any(r.endswith("_RomDownFromKesp 01") for r in ub.reset_reasons(b)), ub.reset_reasons(b))

    def test_silence_fails_an_attempt_and_the_next_succeeds(self):
        b, k = ub.start(self)
        image, pack = ub.image_pack(20000)
        peer = ub.crc_tftpd(self, b, self.tmp, pack, ["--silent", "1:3"])
        ub.order(k, vmbench.KEST_ADDR, None, 1, 1)
        b.wait_boot(2, timeout=60)
        req = self.requests(peer)
        self.assertEqual(2, len(req), req)
        self.assertEqual((b"\x00\x01" + b"72K\x00octet\x00").hex(), req[0]["hex"])
        # The first attempt's wait ended with ERROR 0 to the silent session.
        self.assertIn("000500000000", [e["hex"] for e in peer.entries() if e["sock"] == "session"])
        self.assertEqual(image, ub.file(b, "/home/_main_app1.rom"))

    def test_web_upload_during_the_download_fails_and_the_download_completes(self):
        root = webclient.board_root_with_pages()
        self.addCleanup(shutil.rmtree, root, True)
        b, k = ub.start(self, root=root)
        image, pack = ub.image_pack(100000)
        peer = ub.crc_tftpd(self, b, self.tmp, pack, ["--block-delay", "25"])
        ub.order(k, vmbench.KEST_ADDR, None, 1, 1)
        peer.wait(lambda e: e["sock"] == "session" and e["hex"] == ack(20), 20, "block 20 acknowledged")
        _, other = ub.image_pack(50000)
        self.assertIn(b"File Upload Fail !!", ub.web_upload(self, b, other))
        b.wait_boot(2, timeout=60)
        self.assertEqual(image, ub.file(b, "/home/_main_app1.rom"))
        self.assertEqual(5, [e["hex"] for e in peer.entries() if e["sock"] == "session"].count(DONE))

    def test_plain_tftp_server(self):
        """tftpd-hpa speaks plain TFTP: the block-CRC client takes none of
        its blocks, the plain client fetches the file byte for byte."""
        in_tftpd = shutil.which("in.tftpd", path="/usr/sbin:/usr/bin")
        if in_tftpd is None:
            self.skipTest("tftpd-hpa is not installed (scripts/setup)")
        b, k = ub.start(self)
        fetch, shim = os.path.join(BUILD, "sim", "vmb-tftp-fetch"), os.path.join(BUILD, "sim", "nogroups.so")
        served = os.path.join(self.tmp, "served")
        os.makedirs(served)
        data = bytes((i * 7 + i // 300) & 0xFF for i in range(512 * 9 + 100))
        with open(os.path.join(served, "72Kplain.rom"), "wb") as f:
            f.write(data)
        b.peer_popen(["/usr/bin/env", "LD_PRELOAD=" + shim, in_tftpd, "--foreground", "--listen", "--secure",
                      "--user", "root", "--address", vmbench.KEST_ADDR + ":69", served],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = os.path.join(self.tmp, "fetched")
        deadline = time.monotonic() + 10
        while True:
            r = b.board_run([fetch, vmbench.KEST_ADDR, "72Kplain.rom", out])
            if r.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertEqual("state 4 error 0", r.stdout.strip())
        with open(out, "rb") as f:
            self.assertEqual(data, f.read())
        r = b.board_run([fetch, "--crc", vmbench.KEST_ADDR, "72Kplain.rom", out])
        self.assertEqual("state 5 error 103", r.stdout.strip(), r.stderr)
        self.assertEqual(0, os.path.getsize(out))
        # The board's own upgrade against it: every block fails its CRC.
        ub.order(k, vmbench.KEST_ADDR, b"72Kplain.rom", 1, 1)
        b.wait_console("Tftp - bad CRC data received #1", timeout=10)
        b.wait_console("TFTP: attempt 1 of 10 failed", timeout=15)
        self.assertNotIn("received block", b.console())

    def test_refused_file_costs_ten_attempts_without_reboot(self):
        b, k = ub.start(self)
        peer = ub.crc_tftpd(self, b, self.tmp, b"", ["--error1"])
        ub.order(k, vmbench.KEST_ADDR, b"72K", 1, 1)
        b.wait_console("config_upgrade_disable2", timeout=10)
        b.wait_console("TFTP: attempt 10 of 10 failed", timeout=40)
        b.wait_gpio(lambda g: g["watchdog_on"], timeout=5, what="the watchdog back on")
        self.assertEqual(10, len(self.requests(peer)))
        self.assertEqual(1, b.boots())
        self.assertEqual("YES", vmbench.settings(b).get("UPGRADE"))


if __name__ == "__main__":
    vmbench.run_tests()
