"""The older program's management pages on the bench, asked with curl: the
revision text of the older build, no DSP versions, link settings that are
stored settings only, the smaller upload-name limits of voice files, and
the greeting packs of types 1 to 3 only."""

import os
import shutil
import subprocess
import tempfile
import unittest

import vmbench
import webclient

BUILD = vmbench.build_arg()
URL = "http://%s" % vmbench.BOARD_ADDR

PAGE = ("<html><body><p id=\"rev\">[$$SWREVISION$$]</p><p id=\"msp\">[$$MSPVER$$][$$SPUVER$$]</p>"
        "<p id=\"lan\">[$$LAN1_SPEED$$]</p></body></html>")


class LegacyWeb(unittest.TestCase):
    def setUp(self):
        self.root = webclient.board_root_with_pages()
        with open(os.path.join(self.root, "home", "http", "older.htm"), "w") as f:
            f.write(PAGE)
        # A board of the large NAND: its prompt and message folders stay.
        os.makedirs(os.path.join(self.root, "tmp"), exist_ok=True)
        open(os.path.join(self.root, "tmp", "new_nand"), "w").close()
        self.bench = vmbench.Bench(BUILD, prog="vmboard-legacy", root=self.root)
        self.bench.start()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(self.bench.stop)
        webclient.wait_server(self.bench)
        self.tmp = tempfile.mkdtemp(prefix="vmb-lweb-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def f(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def get(self, path):
        return webclient.curl(self.bench, ["-o", "-", URL + path]).stdout

    def upload(self, name, upload_type):
        wav = os.path.join(self.tmp, name)
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-e", "mu-law", "-b", "8", wav,
                        "synth", "0.3", "sine", "440"], check=True)
        return webclient.curl(self.bench, ["-F", "ORZPT_UPLOAD=%d" % upload_type,
                                           "-F", "uploadfile=@%s;filename=%s" % (wav, name),
                                           URL + "/voice.htm"]).stdout

    def stored(self, *paths):
        return any(os.path.exists(self.f(p)) for p in paths)

    def test_variables_and_link_posts(self):
        page = self.get("/older.htm")
        self.assertIn(b'<p id="rev">[4.0Lg - 14:27:26, Apr 14 2011]</p>', page)
        self.assertIn(b'<p id="msp">[][]</p>', page)
        self.assertIn(b'<p id="lan">[]</p>', page)
        before = sorted(os.listdir(self.f("/var/bench")))
        webclient.curl(self.bench, ["-d", "LAN1_SPEED=100MBPS&REDIRECT=lanset.htm", URL + "/lanset.htm"])
        # Stored under its name, shown back as that setting; no link was set.
        self.assertIn(b'<p id="lan">[100MBPS]</p>', self.get("/older.htm"))
        self.assertEqual(before, sorted(os.listdir(self.f("/var/bench"))))

    def test_voice_file_names_and_greeting_packs(self):
        self.upload("4_12.wav", 44)
        self.assertFalse(self.stored("/mnt/nand1/msg/4_12.sys", "/mnt/nand2/4_12.sys"))
        self.upload("12.wav", 44)
        self.assertTrue(self.stored("/mnt/nand1/msg/4_12.sys", "/mnt/nand2/4_12.sys"))
        self.upload("300.wav", 11)
        self.assertFalse(self.stored("/mnt/nand1/ppt/1/300.ppt"))
        self.upload("255.wav", 11)
        self.assertTrue(self.stored("/mnt/nand1/ppt/1/255.ppt"))
        # A greeting of type 4 exists, but its pack is not one of this build.
        self.assertIn(b"File Download Fail!!", self.get("/SGTYPE4.rom"))
        self.assertFalse(os.path.exists(self.f("/home/http/SGTYPE4.rom")))
        self.upload("3_7.wav", 43)
        self.assertEqual(b"\0\x01", self.get("/SGTYPE3.rom")[:2])


if __name__ == "__main__":
    vmbench.run_tests()
