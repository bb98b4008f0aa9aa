"""The management pages' actions on the bench, posted from chromium: the
status values, the LAN link and LLDP forms, the fault-log view, greeting
and prompt-set deletion with what the call server hears of them, and the
reset button."""

import os
import re
import shutil
import time
import unittest

import kalipbench
import vmbench
import webclient
from kalipbench import Kest

BUILD = vmbench.build_arg()
SHOTS = os.path.join(BUILD, "screenshots", "test_web_actions")

FAULTS = "".join("=== Fault Time : 2013-01-0%d 10:00:00\nthread vmboard %d\nPC is at 0000100%d\n"
                 "SP-dump Start:\nstack of %d\nSP-dump End:\n" % (i, i, i, i) for i in (1, 2, 3))


def wait_for(bench, pred, timeout=10, what="a condition"):
    """Waits for pred() to hold; the deadline moves on by the board's wait
    for a CPU."""
    deadline = vmbench.Deadline(bench, timeout)
    while True:
        v = pred()
        if v:
            return v
        if deadline.left() <= 0:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class WebActions(unittest.TestCase):

    def start(self, kest=False):
        self.root = webclient.board_root_with_pages()
        with open(os.path.join(self.root, "fault_log.txt"), "w") as f:
            f.write(FAULTS)
        self.bench = vmbench.Bench(BUILD, root=self.root)
        self.bench.start()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(self.bench.stop)
        self.kest = None
        if kest:
            if self.bench.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            self.kest = Kest(self.bench)
            self.addCleanup(self.kest.close)
            kalipbench.register(self.kest)
        webclient.wait_server(self.bench)
        self.browser = webclient.Browser(self.bench, SHOTS)
        self.addCleanup(self.browser.close)
        return self.browser

    def test_status_lan_link_and_lldp(self):
        br = self.start()
        br.get("/status.htm")
        br.wait("SWREVISION")
        self.assertTrue(br.text("SWREVISION").startswith("6.0Be - "))
        self.assertNotEqual(br.text("BOOTVER"), "")
        self.assertEqual(br.text("PPT_VER0"), "NO PROMPT")
        self.assertEqual(br.text("LANG_TYPE0"), "N/A")
        self.assertRegex(br.text("BDISSUE"), r"^\d+$")
        self.assertEqual(br.text("LAN1_AUTONEGO"), "ENABLED")
        self.assertEqual(br.text("UNKNOWN"), "[]")
        self.assertEqual(br.text("IF0IPADDRESS"), vmbench.settings(self.bench).get("IF0IPADDRESS", ""))
        self.assertNotIn("$$", br.get("/status.htm")["source"])
        br.shot("status")

        # 10 Mbit/s half duplex reaches the PHY and its setting.
        mark = self.bench.mark()
        br.get("/lanset.htm")
        br.select("autonego", "DISABLED")
        br.select("speed", "10MBPS")
        br.select("mode", "HALF")
        br.click("apply")
        self.bench.wait_console(re.compile(r"Speed Select : 10\S*[\s\S]*Duplex Mode  : Half", re.I),
                                timeout=15, since=mark)
        wait_for(self.bench, lambda: vmbench.settings(self.bench).get("APPDB_LINKB_STATUS") == "0",
                 what="link setting")
        br.wait("lanpage")
        self.assertEqual(br.text("now"), "DISABLED 10MBPS HALF")
        br.shot("lan-10-half")

        # LLDP off with LLDP-MED on stores both as off; both on stores both.
        br.get("/lldp_conf.htm")
        br.select("lldp", "0")
        br.select("med", "1")
        br.click("apply")
        br.wait("lldppage")
        s = vmbench.settings(self.bench)
        self.assertEqual((s.get("LLDP_CTRL_LAN1"), s.get("LLDP_MEDCTRL_LAN1")), ("0", "0"))
        self.assertEqual(br.text("now"), "0/0")
        br.select("lldp", "1")
        br.select("med", "1")
        br.click("apply")
        br.wait("lldppage")
        wait_for(self.bench, lambda: vmbench.settings(self.bench).get("LLDP_MEDCTRL_LAN1") == "1",
                 what="LLDP-MED on")
        self.assertEqual(vmbench.settings(self.bench).get("LLDP_CTRL_LAN1"), "1")
        br.shot("lldp")

    def test_fault_log_view(self):
        br = self.start()
        out = br.get("/log.htm")
        br.wait("logpage")
        self.assertEqual(br.text("logpage"), "Fault log: 3 entries")
        br.click("view")
        out = br.wait("logpage")
        for i in (1, 2, 3):
            self.assertIn("index(%d)" % i, out["source"])
        self.assertNotIn("stack of", out["source"])
        br.shot("log-all")
        br.click("last")
        br.click("view")
        out = br.wait("logpage")
        self.assertNotIn("index(1)", out["source"])
        self.assertIn("index(3)", out["source"])
        self.assertIn("thread vmboard 3", out["source"])
        br.shot("log-last")
        br.click("last")
        br.click("filedump")
        br.click("view")
        out = br.wait("logpage")
        self.assertIn("stack of 2", out["source"])
        self.assertIn("PC is at 00001001", out["source"])
        br.shot("log-file")
        # A template with conversions of its own is shown as text.
        with open(os.path.join(self.root, "home", "http", "log.htm"), "w") as f:
            f.write('<html><body><h1 id="logpage">odd %n %s %s %s %s %s %x</h1>'
                    '<form method="post" action="log.htm"><input type="hidden" name="LOGVIEW" value="1">'
                    '<input type="submit" id="view">')
        out = br.get("/log.htm")
        br.wait("logpage")
        self.assertEqual(br.text("logpage"), "odd %n %s %s %x")
        br.click("view")
        br.wait("logpage")
        self.assertEqual(br.text("logpage"), "odd %n %s %s %x")
        br.shot("log-odd-template")
        self.assertEqual(self.bench.ends(), [])

    def test_greeting_and_prompt_set_deletion(self):
        br = self.start(kest=True)
        msgdir = os.path.join(self.root, "mnt", "nand1", "msg")
        os.makedirs(msgdir, exist_ok=True)
        for n in (5, 7, 9):
            path = os.path.join(msgdir, "3_%d.sys" % n)
            with open(path, "wb") as f:
                f.write(b"\xff" * 800)
        br.get("/sg_ind_down.htm")
        for n in (5, 7):
            br.click_css('input[name="SGLIST3"][value="%d"]' % n)
        br.shot("greetings-ticked")
        k = self.kest
        n0 = len(k.events())
        br.click_css('input[value=" Delete "]')
        br.accept()
        ev = k.wait_code(33, after=n0, timeout=10)
        # The server answers the page after the deletion's handler, and a
        # status order answered after that puts what the handler sent out.
        out = br.get("/sg_ind_down.htm")
        kalipbench.served(k)
        self.assertEqual(len(k.wait_code(33, after=n0)), 1, "one event 33 for the type")
        data = kalipbench.elements(ev[0])
        want = bytearray(33)
        want[0] = 3
        want[1], want[2] = 0x02, 0x00      # group 0: bit 9 (greeting 9) only
        self.assertEqual(bytes(data[-33:]), bytes(want))
        self.assertEqual(sorted(f for f in os.listdir(msgdir) if f.endswith(".sys")), ["3_9.sys"])
        self.assertIn("3_9.wav", out["source"])
        self.assertNotIn("3_5.wav", out["source"])
        br.shot("greetings-after")

        pptdir = os.path.join(self.root, "mnt", "nand1", "ppt", "1")
        os.makedirs(pptdir, exist_ok=True)
        for name in ("1.ppt", "998.ppt", "4095.ppt", "prompt.ver"):
            with open(os.path.join(pptdir, name), "wb") as f:
                f.write(b"x")
        br.get("/pptdel.htm")
        br.click("ppt1")
        n1 = len(k.events())
        br.click("delete")
        br.wait("pptpage")
        versions = k.wait_code(0x01, after=n1, timeout=10)
        br.get("/pptdel.htm")
        kalipbench.served(k)
        self.assertEqual(len([m for m in k.events()[n1:] if m[6] == 0x01]), 1, "prompt versions sent once")
        self.assertEqual(os.listdir(pptdir), [])
        self.assertIn(bytes([15, 48]), bytes(kalipbench.elements(versions[0])))
        br.shot("prompts-after")

    def test_reset_button_reboots_the_board(self):
        br = self.start()
        br.get("/reset.htm")
        br.click("reset")
        end = self.bench.wait_end(1, timeout=20)
        self.assertEqual(end["why"], "reboot", end)
        self.assertIn("Web Reset Button", " ".join(vmbench.settings(self.bench).values()))
        self.assertEqual(vmbench.settings(self.bench).get("UPGRADE"), "NO")
        self.bench.wait_boot(2, timeout=30)
        webclient.wait_server(self.bench)
        out = br.get("/index.htm")
        br.wait("rev")
        br.shot("after-reset")


if __name__ == "__main__":
    vmbench.run_tests()
