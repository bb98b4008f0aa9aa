"""Message administration on the bench: sim-kest deletes a station's
messages after a hand-over and rewrites a header; the operator lists,
dumps and removes voice files at the serial console and backs the messages
up to the bench's USB stick, whose WAV files sox reads. Header, order and
file bytes are worked out by hand."""

import os
import re
import struct
import subprocess
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS

BUILD = vmbench.build_arg()
PASSWORD = "maint"
PROMPT = "\n\rmain> "


def onlcr(text):
    return text.replace("\n", "\r\n")


def header(callee="4321", callee_id=0, caller_id=0, cli=b"", preamble=b"empty", date=(30, 11, 13, 6),
           time_=(8, 5, 1), flag=0):
    h = bytearray(132)
    h[0:len(callee)] = callee.encode()
    h[6:10] = struct.pack("<I", callee_id)
    h[16:20] = struct.pack("<I", caller_id)
    h[20:20 + len(cli)] = cli
    h[44:44 + len(preamble)] = preamble
    h[124:128] = bytes(date)
    h[128:131] = bytes(time_)
    h[131] = flag
    return bytes(h)


def voice(n):
    return bytes(0x80 + i % 61 for i in range(n))


class VoiceAdmin(unittest.TestCase):
    def start(self):
        b = vmbench.Bench(BUILD)
        os.makedirs(b.file("/tmp"), exist_ok=True)
        open(b.file("/tmp/new_nand"), "w").close()
        return b, kalipbench.start_registered(self, b)

    def put(self, b, path, data):
        p = b.file(path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)

    def until(self, b, pred, what, timeout=10):
        deadline = vmbench.Deadline(b, timeout)
        while deadline.left() > 0:
            if pred():
                return
            time.sleep(0.05)
        self.fail("no " + what)

    def login(self, b):
        vmbench.console_password(b, PASSWORD)

    def run_line(self, b, line, timeout=15):
        m = b.mark()
        b.type(line + "\r")
        b.wait_console(onlcr(PROMPT), since=m, timeout=timeout)
        # The serial line turns LF into CR LF.
        return b.console()[m:].replace("\r\r\n", "\r\n")

    def test_orders_console_and_backup(self):
        b, k = self.start()
        msg = "/mnt/nand1/msg/"
        for n in (3, 30):
            self.put(b, msg + "%d.usr" % n, header(preamble=b"/mnt/nand1/msg/%d.pre" % n) + voice(100))
            self.put(b, msg + "%d.pre" % n, b"p" * 10)
        self.put(b, "/mnt/nand2/8.usr", header() + voice(100))
        self.put(b, msg + "31.usr", header(flag=1, preamble=b"/home/config1") + voice(10))
        # Message 9 of callee 5678, 2013-11-30 08:05:01 from CLI "0/1*2", 8,000 samples.
        self.put(b, "/mnt/nand2/9.usr", header("5678", callee_id=0x5678, cli=b"0/1*2") + voice(8000))
        config1 = open(b.file("/home/config1"), "rb").read() if os.path.exists(b.file("/home/config1")) else None

        # 0xAB: station 4321, keep message 30.
        k.order(CALL_IDS[1], 0xAB, [1, 2, 0x10, 0xE1, 25, 2, 0, 30], slot=1)
        gone = (msg + "31.usr", msg + "3.usr", msg + "3.pre", "/mnt/nand2/8.usr")
        self.until(b, lambda: not any(os.path.exists(b.file(g)) for g in gone), "removal of 31, 3 and 8")
        for kept in (msg + "30.usr", msg + "30.pre", "/mnt/nand2/9.usr"):
            self.assertTrue(os.path.exists(b.file(kept)), kept)
        if config1 is not None:
            self.assertEqual(open(b.file("/home/config1"), "rb").read(), config1)

        # 0xAC for message 30: callee 1234 (id 0x11223344), time 14:03:09, flag 1.
        before = open(b.file(msg + "30.usr"), "rb").read()
        k.order(CALL_IDS[1], 0xAC, [0, 0, 30, 1, 6, 0x04, 0xD2, 0x11, 0x22, 0x33, 0x44, 12, 3, 14, 3, 9,
                                    16, 1, 1], slot=1)
        # Two writes: the texts, then date, time and flag.
        self.until(b, lambda: open(b.file(msg + "30.usr"), "rb").read()[128:132] == bytes([14, 3, 9, 1]),
                   "header rewrite")
        after = open(b.file(msg + "30.usr"), "rb").read()
        self.assertEqual(after[:4], b"1234")
        self.assertEqual(after[6:10], bytes([0x44, 0x33, 0x22, 0x11]))
        self.assertEqual(after[44:124], before[44:124])
        self.assertEqual(after[128:132], bytes([14, 3, 9, 1]))
        self.assertEqual(after[132:], before[132:])

        self.login(b)
        o = self.run_line(b, "show u")
        self.assertIn("/mnt/nand2/9.usr\r\n/mnt/nand1/msg/30.usr\r\n\r\n[TOTAL MESSAGES : 2]\r\n", o)
        o = self.run_line(b, "cat ui 9")
        self.assertIn("\r\n/mnt/nand2/9.usr  8132\r\n2013/11/30 (6), 08:05:01\r\n"
                      "[callee:5678(5678)], [caller:0()], [cli_info:0/1*2], [preamble memo:empty]\r\n", o)
        self.put(b, "/home/config/x.usr", b"keep")
        o = self.run_line(b, "cat /home/config/x.usr")
        self.assertNotIn("x.usr  4", o)
        o = self.run_line(b, "rm /mnt/nand1/msg/../../../home/config/x.usr")
        self.assertIn("can not be deleted", o)
        self.assertTrue(os.path.exists(b.file("/home/config/x.usr")))

        # Without a stick the backup says so.
        o = self.run_line(b, "backup")
        self.assertIn("USB mount fail", o)

        os.makedirs(b.file("/var/bench/usb"))
        o = self.run_line(b, "backup", timeout=30)
        self.assertIn("2 files were copyed to USB memory", o)
        self.assertIn("Finished voice message backup to USB memory", o)
        wav = b.file("/var/bench/usb/5678/20131130_080501_0-1-2.wav")
        data = open(wav, "rb").read()
        self.assertEqual(len(data), 58 + 8000)
        self.assertEqual(data[:8], b"RIFF" + struct.pack("<I", 8050))
        self.assertEqual(data[58:], voice(8000))
        info = subprocess.run(["soxi", wav], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Sample Rate\s*: 8000")
        self.assertRegex(info, r"Channels\s*: 1")
        self.assertIn("u-law", info)
        self.assertRegex(info, r"Duration\s*: 00:00:01\.00 = 8000 samples")
        # The stick is unmounted again and the board's mount table says so.
        self.assertNotIn("/dev/sda", open(b.file("/proc/mounts")).read())


if __name__ == "__main__":
    vmbench.run_tests()
