"""Benches side by side and their end: two boards run at once without
sharing a port, a key or a directory, and once a bench ends (by its escape
key or a signal) no process of it is left."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(vmbench.__file__)), "..", "..",
                        "scripts", "bench.py")


def box_userns(launcher_pid, timeout=10):
    """The user namespace that the launcher's child has entered, pinned:
    (inode, descriptor to close once done with it)."""
    mine = os.stat("/proc/self/ns/user").st_ino
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/task/%d/children" % (launcher_pid, launcher_pid)) as f:
                kids = f.read().split()
            for k in kids:
                ino, fd = vmbench._bench.pin_userns(int(k))
                if ino != mine:
                    return ino, fd
                os.close(fd)
        except OSError:
            pass
        time.sleep(0.01)
    raise AssertionError("the launcher made no namespaces")


class Teardown(unittest.TestCase):
    def test_two_benches_at_once(self):
        with vmbench.Bench(BUILD) as a, vmbench.Bench(BUILD) as b:
            self.assertNotEqual(a.root, b.root)
            for bench in (a, b):
                bench.wait_console("MsgQ_id[APP_MAIN]", timeout=30)
            # The same call-server port on each side, and the same SysV keys
            # on each board.
            sa, sb = a.peer_socket(), b.peer_socket()
            sa.bind((vmbench.KEST_ADDR, 5588))
            sb.bind((vmbench.KEST_ADDR, 5588))
            sa.close()
            sb.close()
            for bench in (a, b):
                ipcs = bench.board_run(["ipcs", "-q"]).stdout
                self.assertIn("0x00000064", ipcs)  # key 100, the main queue
        self.assertEqual(a.leftover_processes(), [])
        self.assertEqual(b.leftover_processes(), [])

    def run_launcher(self, end):
        with tempfile.TemporaryDirectory(prefix="vmbench-") as root:
            p = subprocess.Popen([sys.executable, LAUNCHER, "--build", BUILD, "--root", root,
                                  "--no-sim-kest"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
            try:
                userns, userns_fd = box_userns(p.pid)
                out = b""
                deadline = time.monotonic() + 30
                os.set_blocking(p.stdout.fileno(), False)
                while b"MsgQ_id[APP_MAIN]" not in out and time.monotonic() < deadline:
                    chunk = p.stdout.read()
                    out += chunk or b""
                    time.sleep(0.05)
                self.assertIn(b"MsgQ_id[APP_MAIN]", out)
                self.assertTrue(os.path.isdir(os.path.join(root, "mnt", "nand1")))
                self.assertTrue(os.path.islink(os.path.join(root, "dev", "ttyS0")))
                end(p)
                p.wait(20)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
                p.stdin.close()
                p.stdout.close()
            try:
                self.assertEqual(vmbench.wait_userns_empty(userns), [])
            finally:
                os.close(userns_fd)

    def test_escape_key_ends_the_launcher(self):
        def escape(p):
            p.stdin.write(b"\x1d")
            p.stdin.flush()
        self.run_launcher(escape)

    def test_ctrl_c_ends_the_launcher(self):
        def ctrl_c(p):
            p.stdin.write(b"\x03")
            p.stdin.flush()
        self.run_launcher(ctrl_c)

    def test_signal_ends_the_launcher(self):
        self.run_launcher(lambda p: p.send_signal(signal.SIGINT))


LISTENER = ("import socket, sys, time\n"
            "s = socket.socket()\n"
            "s.bind((sys.argv[1], int(sys.argv[2])))\n"
            "s.listen()\n"
            "print('ready', flush=True)\n"
            "time.sleep(600)\n")


class PeerStop(unittest.TestCase):
    """A peer ended mid-test is gone for real, not only nsenter in front of it:
    its listening port closes."""

    PORT = 6123

    def listener(self, b):
        p = b.peer_popen(["/usr/bin/python3", "-c", LISTENER, vmbench.KEST_ADDR, str(self.PORT)],
                         stdout=subprocess.PIPE, text=True)
        self.addCleanup(p.stdout.close)
        self.assertEqual("ready", p.stdout.readline().strip())
        self.assertTrue(self.port_open(b))
        return p

    def port_open(self, b):
        s = b.peer_socket(type=socket.SOCK_STREAM)
        try:
            s.settimeout(5)
            return s.connect_ex((vmbench.KEST_ADDR, self.PORT)) == 0
        finally:
            s.close()

    def test_kill_and_terminate_reach_the_program(self):
        with vmbench.Bench(BUILD) as b:
            for end in ("kill", "terminate"):
                with self.subTest(end=end):
                    p = self.listener(b)
                    getattr(p, end)()
                    p.wait(10)
                    deadline = time.monotonic() + 10
                    while self.port_open(b):
                        self.assertLess(time.monotonic(), deadline, "the peer still listens")
                        time.sleep(0.05)

    def test_stop_returns_once_the_program_is_gone(self):
        with vmbench.Bench(BUILD) as b:
            p = self.listener(b)
            p.stop()
            self.assertFalse(self.port_open(b))
            self.assertIsNotNone(p.returncode)


if __name__ == "__main__":
    vmbench.run_tests()
