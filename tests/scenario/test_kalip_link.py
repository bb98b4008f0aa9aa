"""The board's packet link against the call-server simulator program on the
bench: its registration packets are framed and authenticated as the call
server checks them, unacknowledged they are resent on the fixed schedule,
echo requests are answered, a damaged reliable order is refused with a NAK,
and the record-data server closes on a refused data type."""

import socket
import time
import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()


class KalipLink(unittest.TestCase):
    def test_link_with_the_simulator(self):
        kest_prog = None
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            kest_prog = b.sim("sim-kest")
            if kest_prog is None:
                self.skipTest("no sim-kest in this build")
            k = kalipbench.Kest(b)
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
        first = k.wait(lambda p: p["type"] == "0x22", 30)
        self.assertIsNotNone(first, "no registration from the board")
        delayed0 = k.bench.run_delay_ms()
        self.assertTrue(first["valid"], first)
        self.assertEqual("0x28", first["sndr"])
        self.assertEqual(65535, first["ref"])
        self.assertEqual("0x04", first["flags"])
        def copy(p):
            return p["type"] == "0x22" and p["seq"] == first["seq"]
        self.assertEqual(5, len(k.wait_count(copy, 5, 3)), k.seen(copy))
        # Given up at 1,100 ms: a sixth copy would have come by then.
        left = first["at"] + (kalipbench.GIVE_UP + 200) / 1000 - time.monotonic()
        self.assertEqual(5, len(k.wait_count(copy, 6, max(left, 0))), k.seen(copy))
        k.fence()
        copies = k.seen(copy)
        self.assertEqual(5, len(copies), copies)
        self.assertTrue(all(c["valid"] for c in copies))
        # Each send at its time from the first: a late wake-up shows at its
        # own offset and at every one after it. Beyond 30 ms a send may be
        # late only by as long as the board waited for a CPU meanwhile: the
        # stack's threads (timers, sends) from their start, as the first
        # copy may have been seen late, and every thread from then on. The
        # timers count from before the first send went out: a first copy
        # kept from the CPU makes the others look early by as much.
        starved = (k.bench.run_delay_ms(kalipbench.STACK_THREADS) + k.bench.run_delay_ms() - delayed0)
        kalipbench.check_offsets(self, [c["t_ms"] - copies[0]["t_ms"] for c in copies],
                                 late=kalipbench.LATE + starved, early=kalipbench.EARLY + starved)
        self.assertEqual("ok", k.cmd("faults withhold_acks=0"))

    def check_echo_and_nak(self, k):
        start = k.count()
        ans = k.cmd("send 53 10 70696e67")
        self.assertTrue(ans.startswith("ok seq"), ans)
        rep = k.wait(lambda p: p["type"] == "0x54", 5, start)
        self.assertIsNotNone(rep)
        self.assertEqual("0x20", rep["flags"])
        self.assertEqual("70696e67", rep["payload"])
        # A reliable order with a bad checksum: a NAK with its number.
        self.assertEqual("ok", k.cmd("faults corrupt_checksum=1 retransmit=0"))
        seq = int(k.cmd("order 00000000000210000000").split()[2])
        nak = k.wait(lambda p: p["type"] == "0x12" and int(p["flags"], 16) & 2 and p["ref"] == seq, 5)
        self.assertIsNotNone(nak)
        self.assertTrue(nak["valid"])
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
