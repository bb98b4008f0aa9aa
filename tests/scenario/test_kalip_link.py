"""The board's packet link against the call-server simulator program on the
bench: its registration packets are framed and authenticated as the call
server checks them, unacknowledged they are resent on the fixed schedule,
echo requests are answered, a damaged reliable order is refused with a NAK,
and the record-data server closes on a refused data type."""

import json
import queue
import socket
import subprocess
import threading
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()


class Kest:
    """sim-kest in the peers' namespace, fed commands, its trace collected."""

    def __init__(self, bench):
        self.p = bench.peer_popen([bench.sim("sim-kest"), "--local", vmbench.KEST_ADDR + ":5588",
                                   "--board", vmbench.BOARD_ADDR + ":5588"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.packets = []
        self.answers = queue.Queue()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.answers.get(timeout=10)
        assert first.startswith("ok ready"), first

    def _read(self):
        for line in self.p.stdout:
            line = line.strip()
            if line.startswith("{"):
                with self.lock:
                    self.packets.append(json.loads(line))
            elif line:
                self.answers.put(line)

    def cmd(self, text, timeout=10):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()
        return self.answers.get(timeout=timeout)

    def seen(self, pred):
        with self.lock:
            return [p for p in self.packets if not p["dropped"] and pred(p)]

    def wait(self, pred, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.seen(pred)
            if got:
                return got
            time.sleep(0.02)
        return []

    def close(self):
        try:
            self.cmd("quit", timeout=2)
        except Exception:
            pass
        self.p.kill()
        self.p.wait()


class KalipLink(unittest.TestCase):
    def test_link_with_the_simulator(self):
        kest_prog = None
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            kest_prog = b.sim("sim-kest")
            if kest_prog is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                self.check_registration_and_schedule(k)
                self.check_echo_and_nak(k)
                self.check_record_server(b)
            finally:
                k.close()

    def check_registration_and_schedule(self, k):
        # The board registers on its own: valid MPPP events from 0x28.
        # Unacknowledged, each is resent at 300, 470, 660 and 870 ms.
        self.assertEqual("ok", k.cmd("faults withhold_acks=1"))
        evts = k.wait(lambda p: p["type"] == "0x22", 30)
        self.assertTrue(evts, "no registration from the board")
        first = evts[0]
        self.assertTrue(first["valid"], first)
        self.assertEqual("0x28", first["sndr"])
        self.assertEqual(65535, first["ref"])
        self.assertEqual("0x04", first["flags"])
        time.sleep(1.4)
        copies = k.seen(lambda p: p["type"] == "0x22" and p["seq"] == first["seq"])
        self.assertEqual(5, len(copies), copies)
        self.assertTrue(all(c["valid"] for c in copies))
        t = [c["t_ms"] - copies[0]["t_ms"] for c in copies]
        for got, want in zip(t[1:], (300, 470, 660, 870)):
            self.assertGreaterEqual(got, want - 15, t)
            self.assertLessEqual(got, want + 150, t)
        self.assertEqual("ok", k.cmd("faults withhold_acks=0"))

    def check_echo_and_nak(self, k):
        ans = k.cmd("send 53 10 70696e67")
        self.assertTrue(ans.startswith("ok seq"), ans)
        rep = k.wait(lambda p: p["type"] == "0x54", 5)
        self.assertTrue(rep)
        self.assertEqual("0x20", rep[0]["flags"])
        self.assertEqual("70696e67", rep[0]["payload"])
        # A reliable order with a bad checksum: a NAK with its number.
        self.assertEqual("ok", k.cmd("faults corrupt_checksum=1 retransmit=0"))
        seq = int(k.cmd("order 00000000000210000000").split()[2])
        nak = k.wait(lambda p: p["type"] == "0x12" and int(p["flags"], 16) & 2 and p["ref"] == seq, 5)
        self.assertTrue(nak)
        self.assertTrue(nak[0]["valid"])
        self.assertEqual("ok", k.cmd("faults retransmit=1"))

    def check_record_server(self, b):
        s = b.peer_socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(5)
        s.connect((vmbench.BOARD_ADDR, 7176))
        s.sendall(bytes([0xC0, 0xDE, 0x10, 0x32, 0, 0, 3, 0, 0, 0, 0, 10]))
        r = s.recv(12)
        self.assertEqual(12, len(r))
        self.assertEqual(0x42, r[3])
        self.assertEqual(0, r[7])
        self.assertEqual(b"", s.recv(12))  # closed
        s.close()


if __name__ == "__main__":
    vmbench.run_tests()
