"""The console's relay-driver tools on the bench: the driver's files under
/proc/driver of the board root written here, a thread standing for the
driver that answers a snapshot's filter line with a capture, the driver's
trace text ("ts <n>"), and the DSP's spare memory area for "mw".

The expected decoder lines are worked out by hand from the frame's bytes."""

import os
import threading
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
PASSWORD = "maint"
PROMPT = "\n\rmain> "

# SR with one report block, SDES with a CNAME "ab", BYE; 10.10.10.2:5001 to
# the board's 10.10.10.246:5005 (122 bytes).
FRAME = ("02005e102030" "020000000001" "0800"
         "4500006c12340000" "4011abcd" "0a0a0a02" "0a0a0af6"
         "1389138d00580000"
         "81c8000c" "11223344" "e123456789abcdef" "00000064" "0000000a" "00000640"
         "55667788" "05000102" "00010203" "00000010" "12345678" "00010000"
         "81ca0004" "11223344" "01026162" "99aabbcc" "00000000"
         "81cb0001" "11223344")
# Words 7, 9 and 10: the IP header's offset and the capture time.
CAPTURE = "snap port=5005 dir=rx filter=no len=122 ip 14 time 1767225600 123040 packet:" + FRAME + "\n"


class Driver(threading.Thread):
    """Answers the next filter line written to relay_dump with a capture,
    which appears whole (written aside, then renamed)."""

    def __init__(self, bench, capture):
        super().__init__(daemon=True)
        self.b, self.capture = bench, capture
        self.done = threading.Event()
        self.seen = self.filters()
        self.start()

    def filters(self):
        try:
            with open(self.b.file("/var/bench/relay.log")) as f:
                return sum(l.startswith("dump ip=") for l in f.read().splitlines())
        except OSError:
            return 0

    def run(self):
        deadline = vmbench.Deadline(self.b, 30)
        while deadline.left() > 0:
            if self.filters() > self.seen:
                break
            time.sleep(0.002)
        else:
            return
        new = self.b.file("/proc/driver/relay_dump.new")
        with open(new, "w") as f:
            f.write(self.capture)
        os.rename(new, self.b.file("/proc/driver/relay_dump"))
        self.done.set()


class ConsoleRelay(unittest.TestCase):

    def login(self, b):
        vmbench.console_login(b, PASSWORD)

    def run_line(self, b, line, timeout=20):
        return vmbench.console_line(b, line, timeout)

    def write(self, b, path, text):
        with open(b.file(path), "w") as f:
            f.write(text)

    def relay_log(self, b):
        try:
            with open(b.file("/var/bench/relay.log")) as f:
                return [l for l in f.read().splitlines() if l.startswith("dump ")]
        except OSError:
            return []

    def test_driver_files_and_snapshot(self):
        with vmbench.Bench(BUILD, env={"TZ": "UTC"}) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            self.write(b, "/proc/driver/relay_ports",
                       " PORT: DEST\n\r50000: 0a0a0a02:60000 ch0\n\r50002: 0a0a0a03:60004 ch1\n\r")
            o = self.run_line(b, "rp 50002")
            self.assertIn("\n PORT: DEST\n\r50002: 0a0a0a03:60004 ch1\n\r", o)
            self.assertIn("1, not registered relay port!", self.run_line(b, "rp 1"))
            self.write(b, "/proc/driver/relay_ports", "")
            self.assertIn("driver is not support!", self.run_line(b, "rp all"))
            self.write(b, "/proc/driver/relay_stat", "TOTAL PACKETS: 7 8 9 10 11\n")
            self.assertIn("                7          8          9         10         11\n\r",
                          self.run_line(b, "rs"))

            # A wait of 0: the filter, then "stop" at once.
            self.run_line(b, "rd port=5005 wait=0")
            self.assertEqual(self.relay_log(b), ["dump ip=a0a0af6 port=5005 dest dir=rx no", "dump stop"])

            driver = Driver(b, CAPTURE)
            o = self.run_line(b, "rd port=5005 decode wait=200", timeout=40)
            # The board may print the whole capture before the driver's
            # thread gets to say it wrote it.
            self.assertTrue(driver.done.wait(5))
            self.assertIn("\n0000: 02 00 5e 10 20 30 02 00 00 00 00 01 08 00 45 00\n\r", o)
            self.assertIn("\n\r0070: 00 00 81 cb 00 01 11 22 33 44\n\r"
                          "capture time: 2026/01/01, 00:00:00-123.40 \n\r", o)
            self.assertIn("  dest-port: 5005\n\r", o)
            self.assertIn("  [sender report packet]\n\r       ssrc: 11223344\n\r"
                          "   NTP time: e123456789abcdef\n\r  timestamp: 100l\n\r", o)
            self.assertIn("     last SR time: 305419896l\n\r         SR delay: 65536l\n\r   rtcp_len: 52\n\r", o)
            self.assertIn("             name: ab\n\r", o)
            self.assertIn("  goodbye packet\n\r   rtcp_len: 8\n\r", o)
            self.assertEqual(self.relay_log(b)[-2:], ["dump ip=a0a0af6 port=5005 dest dir=rx no", "dump stop"])
            with open(b.file("/proc/driver/relay_dump")) as f:
                self.assertEqual(f.read(), "stop")

    def test_trace_text_and_dsp_area(self):
        with vmbench.Bench(BUILD) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            self.write(b, "/var/bench/relay.trace", "relay trace: 2 rules\n\r")
            self.assertIn("\nrelay trace: 2 rules\n\r", self.run_line(b, "ts 1"))
            self.write(b, "/var/bench/relay.trace", "t" * 20000)
            self.write(b, "/var/bench/relay.faults", "tracelen 100000\n")
            o = self.run_line(b, "ts 1")
            self.assertIn("t" * 12288 + PROMPT, o)
            self.assertNotIn("t" * 12289, o)

            o = self.run_line(b, "mw")
            self.assertIn("msp area : 0x0c000000--0x0c3fffff", o)
            o = self.run_line(b, "mw 0C000010 0x11223344")
            self.assertIn(" Addr(0x0C000010) : old(0x00000000) ==> new(0x11223344)", o)
            with open(b.file("/dev/mem"), "rb") as f:
                f.seek(0x0C000010)
                self.assertEqual(f.read(4), bytes.fromhex("44332211"))


if __name__ == "__main__":
    vmbench.run_tests()
