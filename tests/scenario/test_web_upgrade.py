"""An upgrade pack uploaded from chromium on the bench: every kind of entry
installed (image slot and marker, /etc and /home files, device nodes, the
script's effect, the pack's pages), and packs that are bad or try to leave
their directories changing nothing."""

import os
import shutil
import subprocess
import tempfile
import unittest

import packwriter as pw
import vmbench
import webclient

BUILD = vmbench.build_arg()
SHOTS = os.path.join(BUILD, "screenshots", "test_web_upgrade")


class WebUpgrade(unittest.TestCase):

    def setUp(self):
        self.root = webclient.board_root_with_pages()
        self.bench = vmbench.Bench(BUILD, root=self.root)
        self.bench.start()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(self.bench.stop)
        webclient.wait_server(self.bench)
        self.br = webclient.Browser(self.bench, SHOTS)
        self.addCleanup(self.br.close)
        self.tmp = tempfile.mkdtemp(prefix="vmb-pack-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def f(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def upload(self, data, name="ab72Kx.rom"):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as fh:
            fh.write(data)
        self.br.get("/upload.htm")
        self.br.file("file", path)
        self.br.click("send")
        # The answer: the pages' own success page, or the board's failure.
        return self.br.wait("done", timeout=20, text="File Upload Fail")

    def test_every_entry_type_installs(self):
        image = os.urandom(1 << 20)
        driver = os.urandom(3000)
        html = pw.items([(b"packpage.htm", b"<html><body><h1 id=\"pk\">from the pack $$SWREVISION$$</h1></body></html>"),
                         (b"zHtmlEnd.dat", b"ZQ72R ____".ljust(100, b"\0"))])
        script = b'echo "script ran" > home/script.txt\n'
        data = pw.pack([
            pw.entry(1, b"boot application"),
            pw.gz_entry(5, image),
            pw.entry(4, html, version=b"Ab12"),
            pw.gz_entry(6, b"etc settings\n", b"board.cfg"),
            pw.entry(7, driver, b"drv.ko", dev=bytes([10, 3, 200, 7])),
            pw.entry(9, script),
            pw.entry(10, b"an archive"),
        ])
        out = self.upload(data)
        self.assertIn("upsuccess.htm", out["url"], out["source"][:500])
        self.br.shot("pack-installed")
        with open(self.f("/home/_main_app1.rom"), "rb") as fh:
            self.assertEqual(fh.read(), image)
        with open(self.f("/etc/autoload"), "rb") as fh:
            self.assertEqual(fh.read(), b"/home/_main_app1.rom")
        with open(self.f("/etc/board.cfg")) as fh:
            self.assertEqual(fh.read(), "etc settings\n")
        with open(self.f("/home/drv.ko"), "rb") as fh:
            self.assertEqual(fh.read(), driver)
        with open(self.f("/var/bench/devnodes")) as fh:
            self.assertEqual(fh.read(), "b 10 3 /dev/drvb\nc 200 7 /dev/drvc\n")
        with open(self.f("/home/script.txt")) as fh:
            self.assertEqual(fh.read(), "script ran\n")
        self.assertFalse(os.path.exists(self.f("/home/http/execute.sh")))
        with open(self.f("/execute.tar"), "rb") as fh:
            self.assertEqual(fh.read(), b"an archive")
        with open(self.f("/home/http/bootapp.rom"), "rb") as fh:
            self.assertEqual(fh.read(), b"boot application")
        self.assertFalse(os.path.exists(self.f("/home/ab72Kx.rom")))
        self.br.get("/packpage.htm")
        self.br.wait("pk")
        self.assertTrue(self.br.text("pk").startswith("from the pack 6.0Be"))
        self.br.shot("pack-page")

    def test_bad_packs_change_nothing(self):
        os.makedirs(self.f("/etc"), exist_ok=True)
        with open(self.f("/etc/autoload"), "wb") as fh:
            fh.write(b"/home/http/_main_app2.rom")
        good = pw.pack([pw.entry(6, b"x", b"new.cfg"), pw.entry(5, b"image")])
        bad_crc = bytearray(good)
        bad_crc[40] ^= 1
        evil = [
            pw.pack([pw.entry(6, b"evil", b"../passwd")]),
            pw.pack([pw.entry(7, b"evil", b"../etc/x")]),
            pw.pack([pw.entry(4, pw.items([(b"../../etc/x", b"evil")]))]),
        ]
        for n, data in enumerate([bytes(bad_crc), good[:-5]] + evil):
            out = self.upload(data)
            self.assertIn("File Upload Fail", out["source"], n)
            self.assertFalse(os.path.exists(self.f("/etc/new.cfg")))
            self.assertFalse(os.path.exists(self.f("/passwd")))
            self.assertFalse(os.path.exists(self.f("/etc/x")))
            self.assertFalse(os.path.exists(self.f("/home/_main_app1.rom")))
            with open(self.f("/etc/autoload"), "rb") as fh:
                self.assertEqual(fh.read(), b"/home/http/_main_app2.rom")
        self.br.shot("bad-pack")

    def voice_upload(self, path, upload_type):
        self.br.get("/voice.htm")
        self.br.select("type", str(upload_type))
        self.br.file("file", path)
        self.br.click("send")
        return self.br.wait("done", timeout=20)

    def samples(self, wav):
        return subprocess.run(["sox", wav, "-t", "raw", "-e", "mu-law", "-b", "8", "-"],
                              capture_output=True, check=True).stdout

    def test_voice_files_from_sox(self):
        tone = os.path.join(self.tmp, "3_12.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-e", "mu-law", "-b", "8", tone,
                        "synth", "1.5", "sine", "440"], check=True)
        out = self.voice_upload(tone, 43)
        self.assertIn("upsuccess_no_reset.htm", out["url"], out["source"][:300])
        self.br.shot("greeting-uploaded")
        listing = self.br.get("/sg_ind_down.htm")["source"]
        self.assertIn("3_12.wav", listing)
        self.br.shot("greeting-listed")
        back = os.path.join(self.tmp, "back.wav")
        r = webclient.curl(self.bench, ["-o", "-", "http://%s/3_12.wav" % vmbench.BOARD_ADDR])
        with open(back, "wb") as fh:
            fh.write(r.stdout)
        info = subprocess.run(["soxi", back], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Sample Rate\s*: 8000")
        self.assertRegex(info, r"Channels\s*: 1")
        self.assertIn("u-law", info)
        self.assertEqual(self.samples(back), self.samples(tone))
        # 16-bit PCM is refused and the greeting stays as it was.
        pcm = os.path.join(self.tmp, "12.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-e", "signed", "-b", "16", pcm,
                        "synth", "0.5", "sine", "880"], check=True)
        stored = next(p for p in (self.f("/mnt/nand1/msg/3_12.sys"), self.f("/mnt/nand2/3_12.sys"))
                      if os.path.exists(p))
        before = open(stored, "rb").read()
        out = self.br.get("/voice.htm")
        self.br.select("type", "43")
        self.br.file("file", pcm)
        self.br.click("send")
        out = self.br.wait("done", timeout=20, text="Invalid File Format!!")
        self.assertIn("Invalid File Format!!", out["source"])
        self.br.shot("pcm-refused")
        self.assertEqual(open(stored, "rb").read(), before)
        # The type's pack, downloaded and uploaded as type 5, recreates it there.
        pack = os.path.join(self.tmp, "SGTYPE3.rom")
        r = webclient.curl(self.bench, ["-o", "-", "http://%s/SGTYPE3.rom" % vmbench.BOARD_ADDR])
        with open(pack, "wb") as fh:
            fh.write(r.stdout)
        self.assertEqual(r.stdout[:2], b"\0\x01")
        out = self.voice_upload(pack, 35)
        self.assertIn("upsuccess_no_reset.htm", out["url"])
        again = [p for p in (self.f("/mnt/nand1/msg/5_12.sys"), self.f("/mnt/nand2/5_12.sys")) if os.path.exists(p)]
        self.assertEqual(len(again), 1)
        self.assertEqual(open(again[0], "rb").read(), before)


if __name__ == "__main__":
    vmbench.run_tests()
