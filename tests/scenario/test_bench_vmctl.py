"""The bench at work, as make run starts it: the automatic call server
registers the board (call-id set, end of registration, polls) and again
after a reboot, and scripts/vmctl, run from outside the bench's namespaces
through the simulators' control sockets, records a message from a WAV file,
plays it back into a WAV file, lists and deletes it, and shows the channel
states and the free memory."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
VMCTL = os.path.join(os.environ.get("VMB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                     "scripts", "vmctl")


def restart_order():
    # Call-server restart, single-server form (code 0x1E) for slot 0's call id.
    body = [35, 6, 1, 2, 3, 4, 5, 6, 51, 1, 1, 43, 2, 0, 1]
    return bytes([0x10, 0x20, 0x30, 0x40, 0, 2, 0x1E, 0, len(body)] + body)


class VmCtl(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(os.path.join(BUILD, "sim", "sim-kest")):
            self.skipTest("no sim-kest in this build")
        root = tempfile.mkdtemp(prefix="vmbench-")
        self.addCleanup(shutil.rmtree, root, True)
        # The bench's own call server and control sockets, as make run has
        # them, with a shorter poll.
        os.environ["VMB_KEST_POLL_MS"] = "1500"
        b = vmbench.Bench(BUILD, root=root, sim_kest=True)
        # The NAND as make run prepares it.
        vmbench._bench.fresh_nand(root)
        # Both volumes lie on one host file system here, whose free space
        # other programs change between the board's two looks: equal figures
        # make a recording go to the first, as on a board with both empty.
        os.makedirs(os.path.join(root, "var", "bench"), exist_ok=True)
        with open(os.path.join(root, "var", "bench", "freekb"), "w") as f:
            f.write("/mnt/nand1/msg 50000\n/mnt/nand2 50000\n")
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        self.b = b
        self.tmp = tempfile.mkdtemp(prefix="vmctl-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def log(self):
        try:
            with open(self.b.file("/var/bench/sim-kest.log")) as f:
                return f.read()
        except OSError:
            return ""

    def wait_log(self, text, count=1, timeout=15):
        """Waits for count lines of text in sim-kest's log (the deadline moves
        on by the board's wait for a CPU)."""
        deadline = vmbench.Deadline(self.b, timeout)
        while deadline.left() > 0:
            if self.log().count(text) >= count:
                return
            time.sleep(0.05)
        self.fail("no %d x %r in the call server's log:\n%s\nthe board's console:\n%s"
                  % (count, text, self.log()[-2000:], self.b.console()[-3000:]))

    def vmctl(self, *args, status=0):
        # The tool's own 10 s for an event is for an operator at a quiet
        # bench; a loaded machine may starve the board for longer.
        r = subprocess.run([sys.executable, VMCTL, "--root", self.b.root, "--timeout", "60"]
                           + list(args), capture_output=True, text=True, timeout=180)
        self.assertEqual(r.returncode, status, r.stdout + r.stderr)
        return r.stdout + r.stderr

    def ctl(self, line):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect(self.b.file("/var/bench/kest.ctl"))
        s.sendall((line + "\n").encode())
        ans = s.recv(4096).decode()
        s.close()
        return ans

    def test_registration_polls_reboot_and_the_second_terminal(self):
        b = self.b
        self.wait_log("auto: board registered", timeout=10)
        log = self.log()
        self.assertLess(log.index("auto: call-id set sent"), log.index("auto: end of registration sent"))
        self.wait_log("auto: poll answered by the board", timeout=10)
        # The registered pattern: the status LED blinks (both states seen
        # within its period), play and record off.
        seen = set()

        def blinked():
            leds = b.gpio()["leds"]
            seen.add(leds["status"])
            self.assertFalse(leds["play"] or leds["record"], leds)
            return seen == {True, False}

        self.assertTrue(vmbench.wait_until(b, blinked, 1.5, poll=0.03), seen)

        # A reboot: the board registers again unaided.
        self.assertTrue(self.ctl("order " + restart_order().hex()).startswith("ok"))
        b.wait_end(1, timeout=15)
        b.wait_boot(2, timeout=20)
        self.wait_log("auto: board registered", count=2, timeout=20)

        hello = os.path.join(self.tmp, "hello.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-e", "u-law", hello, "synth", "3", "sine", "440"],
                       check=True)
        seen = {}
        recorded = threading.Event()

        def states_while_recording():
            # Asked again until the channel shows busy or the record is over.
            while not recorded.is_set():
                seen["states"] = self.vmctl("states")
                if "channel 3: busy" in seen["states"]:
                    return
                time.sleep(0.05)

        t = threading.Thread(target=states_while_recording)
        t.start()
        try:
            out = self.vmctl("record", "3", "5", hello, "--callee", "1234", "--cli", "0212345678")
        finally:
            recorded.set()
            t.join()
        self.assertIn("event recording ended (162, 0xa2): 01 00 05", out)
        self.assertIn("channel 3: busy", seen["states"])
        with open(b.file("/mnt/nand1/msg/5.usr"), "rb") as f:
            data = f.read()
        self.assertEqual(data[0:5], b"1234\0")
        self.assertEqual(data[20:31], b"0212345678\0")
        with open(hello, "rb") as f:
            src = f.read()
        voice = src[src.index(b"data") + 8:]
        self.assertEqual(len(voice), 24000)
        self.assertEqual(data[132:132 + 24000], voice)
        rest = data[132 + 24000:]
        self.assertLessEqual(len(rest), 160)
        self.assertEqual(rest, b"\xff" * len(rest))

        played = os.path.join(self.tmp, "out.wav")
        out = self.vmctl("play", "3", "5", played)
        self.assertIn("event play ended (164, 0xa4): 01 00 05", out)
        info = subprocess.run(["soxi", played], capture_output=True, text=True)
        self.assertRegex(info.stdout, r"Sample Rate\s*:\s*8000")
        self.assertRegex(info.stdout, r"Channels\s*:\s*1\b")
        self.assertRegex(info.stdout, r"u-law")
        with open(played, "rb") as f:
            got = f.read()
        self.assertEqual(got[got.index(b"data") + 8:][:24000], voice)

        out = self.vmctl("list")
        self.assertRegex(out, r"(?m)^message 5: volume 1, callee 1234 .*CLI 0212345678, .*, 3.00 s, confirmed$")
        self.assertEqual(self.vmctl("states").count(": idle"), 8)
        self.assertRegex(self.vmctl("memory"), r"free memory: \d+ MB")
        self.assertIn("(165, 0xa5): 01 00 05", self.vmctl("delete", "5"))
        self.assertIn("(166, 0xa6): 01 00 05", self.vmctl("delete", "5"))

    def test_clear_failures(self):
        self.wait_log("auto: board registered", timeout=10)
        self.assertIn("a channel is 0 to 7", self.vmctl("play", "8", "5", "x.wav", status=1))
        bad = os.path.join(self.tmp, "bad.wav")
        with open(bad, "w") as f:
            f.write("not a sound")
        self.assertIn("sox cannot read", self.vmctl("record", "3", "6", bad, status=1))
        r = subprocess.run([sys.executable, VMCTL, "--root", self.tmp, "states"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("the bench is not running", r.stderr)


if __name__ == "__main__":
    vmbench.run_tests()
