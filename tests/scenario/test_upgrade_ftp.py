"""Upgrade orders by FTP on the bench: sim-kest orders the upgrade, a
pyftpdlib server in the peers' namespace serves the pack "72K"; the board
logs in with its MAC, fetches a 2 MB pack in passive mode (its MAC the
first 12 bytes of the data connection, a 227 naming another host) and in
active mode (PORT to its data port 6789, a stranger's connection to that
port refused, pyftpdlib's own 150 without a size), installs it, says QUIT
TRUE and reboots; a server that is down costs three attempts and the
failure reboot."""

import os
import shutil
import tempfile
import unittest

import upgradebench as ub
import vmbench
import webclient

BUILD = vmbench.build_arg()
USER = "user " + ub.MAC.hex()
STRANGER = "10.10.10.3"


class FtpUpgrade(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vmb-ftp-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def ftpd(self, b, data, args=()):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "72K"), "wb") as f:
            f.write(data)
        log = os.path.join(self.tmp, "ftp.log")
        p = vmbench.Peer(b, ["/usr/bin/python3", "-W", "ignore", os.path.join(ub.PEERS, "upgrade_ftpd.py"),
                             "--host", vmbench.KEST_ADDR, "--dir", home, "--log", log, "--user", USER,
                             "--password", "kelbitun"] + list(args), log)
        self.addCleanup(p.close)
        return p

    @staticmethod
    def commands(p):
        return [(e["cmd"], e["arg"]) for e in p.entries() if "cmd" in e]

    def installed(self, b, image):
        self.assertEqual("reboot", b.ends()[0]["why"])
        self.assertEqual(image, ub.file(b, "/home/_main_app1.rom"))
        self.assertEqual(b"/home/_main_app1.rom", ub.file(b, "/etc/autoload"))
        s = vmbench.settings(b)
        self.assertEqual("NO", s.get("UPGRADE"))
        for key in ("UPGR_METHOD", "UPGR_MODE", "UPGR_SERV", "UPGR_FILENAME"):
            self.assertNotIn(key, s)
        self.assertTrue(any(r.endswith("FTP Upgrade Complete and Reset") for r in ub.reset_reasons(b)),
                        ub.reset_reasons(b))

    def test_passive_mode_mac_first_and_another_address_in_227(self):
        b, k = ub.start(self)
        image, pack = ub.image_pack(2 * 1024 * 1024)
        p = self.ftpd(b, pack, ["--masquerade", "10.10.10.9"])
        ub.order(k, vmbench.KEST_ADDR, b"72K", 1, 2)
        b.wait_boot(2, timeout=90)
        self.assertEqual([("USER", USER), ("PASS", "kelbitun"), ("TYPE", "I"), ("PASV", ""), ("RETR", "72K"),
                          ("QUIT", "TRUE")], self.commands(p))
        self.assertIn("227 Entering passive mode (10,10,10,9,", " ".join(e.get("reply", "") for e in p.entries()))
        macs = [e for e in p.entries() if "mac" in e]
        self.assertEqual([{"mac": ub.MAC.hex(), "from": vmbench.BOARD_ADDR}], macs)
        self.assertIn("150 %d bytes follow" % len(pack), [e.get("reply") for e in p.entries()])
        self.installed(b, image)

    def test_active_mode_stock_150_and_a_stranger(self):
        b, k = ub.start(self)
        r = b.peer_run(["ip", "addr", "add", STRANGER + "/24", "dev", "lan0"])
        self.assertEqual(0, r.returncode, r.stderr)
        image, pack = ub.image_pack(2 * 1024 * 1024)
        p = self.ftpd(b, pack, ["--stock150", "--stranger", STRANGER])
        ub.order(k, vmbench.KEST_ADDR, None, 0, 2)
        b.wait_boot(2, timeout=90)
        # PORT: the board's address, then 6789 = 26 * 256 + 133.
        self.assertEqual([("USER", USER), ("PASS", "kelbitun"), ("TYPE", "I"), ("PORT", "10,10,10,246,26,133"),
                          ("RETR", "72K"), ("QUIT", "TRUE")], self.commands(p))
        self.assertEqual([], [e for e in p.entries() if "mac" in e])
        self.assertIn({"stranger": "closed"}, p.entries())
        self.installed(b, image)

    def test_web_upload_during_the_download_fails_and_the_download_completes(self):
        root = webclient.board_root_with_pages()
        self.addCleanup(shutil.rmtree, root, True)
        b, k = ub.start(self, root=root)
        image, pack = ub.image_pack(2 * 1024 * 1024)
        p = self.ftpd(b, pack, ["--rate", "256", "--stock150"])
        ub.order(k, vmbench.KEST_ADDR, None, 1, 2)
        p.wait(lambda e: "mac" in e, 20, "data connection")
        _, other = ub.image_pack(100000)
        self.assertIn(b"File Upload Fail !!", ub.web_upload(self, b, other))
        b.wait_boot(2, timeout=90)
        self.assertEqual(("QUIT", "TRUE"), self.commands(p)[-1])
        self.installed(b, image)

    def test_server_down_costs_three_attempts_and_the_failure_reboot(self):
        b, k = ub.start(self)
        ub.order(k, vmbench.KEST_ADDR, None, 1, 2)
        b.wait_boot(2, timeout=60)
        self.assertEqual(3, b.console().count("FTP: attempt"), b.console()[-2000:])
        self.assertTrue(any(r.endswith("reboot when upgrade fails") for r in ub.reset_reasons(b)),
                        ub.reset_reasons(b))
        self.assertEqual("YES", vmbench.settings(b).get("UPGRADE"))


if __name__ == "__main__":
    vmbench.run_tests()
