"""An upgrade pack uploaded from chromium on the bench: every kind of entry
installed (image slot and marker, /etc and /home files, device nodes, the
script's effect, the pack's pages), and packs that are bad or try to leave
their directories changing nothing."""

import os
import shutil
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
        return self.br.call({"op": "wait", "id": "done", "timeout": 20}, 40)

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
        self.assertTrue(out["found"], out["source"][:500])
        self.assertIn("upsuccess.htm", out["url"])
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


if __name__ == "__main__":
    vmbench.run_tests()
