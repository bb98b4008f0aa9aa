"""A pack uploaded the moment the web server takes connections, before the
start-up has ended: the pack guard already knows the board issue, so a
revision-0 pack is refused on an issue-3 board, on both programs."""

import os
import shutil
import tempfile
import unittest

import packwriter as pw
import vmbench
import webclient

BUILD = vmbench.build_arg()
URL = "http://%s" % vmbench.BOARD_ADDR
LATE_ISSUE = " Board Issue     : 3"


class WebStartup(unittest.TestCase):

    def check(self, prog):
        root = webclient.board_root_with_pages()
        self.addCleanup(shutil.rmtree, root, True)
        tmp = tempfile.mkdtemp(prefix="vmb-early-")
        self.addCleanup(shutil.rmtree, tmp, True)
        pack = os.path.join(tmp, "ab72Kx.rom")
        with open(pack, "wb") as fh:
            fh.write(pw.pack([pw.entry(5, b"an image for issue 0")], revision=0))
        # The start-up is held before its last step until the upload is
        # judged; the bench's watchdog stays out of it.
        env = {"VMB_FAULT_POINT": "startup", "VMB_FAULT_STALL_AT_START": "1"}
        with vmbench.Bench(BUILD, prog=prog, root=root, board_issue=3, env=env, watchdog=0) as b:
            webclient.wait_server(b, timeout=30)
            r = webclient.curl(b, ["-F", "uploadfile=@%s;filename=ab72Kx.rom" % pack, URL + "/upload.htm"])
            b.wait_console("DeMerge:: mismatch g_oBoardIssue(3) with Revision(0)", timeout=20)
            self.assertNotIn(LATE_ISSUE, b.console())
            b.resume()
            b.wait_console(LATE_ISSUE, timeout=20)
            self.assertNotIn("new executable rom", b.console())
            self.assertFalse(os.path.exists(os.path.join(root, "home", "_main_app1.rom")))
            self.assertIn(b"File Upload Fail", r.stdout)

    def test_main_program(self):
        self.check("vmboard")

    def test_older_program(self):
        self.check("vmboard-legacy")


if __name__ == "__main__":
    vmbench.run_tests()
