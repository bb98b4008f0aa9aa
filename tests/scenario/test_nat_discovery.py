"""NAT discovery on the bench, the board in remote mode: a binding response
from the call server's side puts the learned address and port into the
registration; with requests left unanswered and unacknowledged the board
gives each run up after about 1.1 s and registers without them; as a
discovery server the board answers binding, change-port and change-address
requests."""

import shutil
import struct
import time
import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()


def remote_root():
    """A board root whose configuration says remote mode (the rest defaults)."""
    return vmbench.store_root([("IPMODE", "REMOTE")], prefix="vmbench-nat-")


def ip4(text):
    return bytes(int(x) for x in text.split("."))


def addr(t, ip, port):
    return bytes([t, 8, 0, 1]) + struct.pack(">H", port) + ip4(ip)


def u16(t, v):
    return bytes([t, 2]) + struct.pack(">H", v)


def elements(payload):
    """NAT message elements {type: value} behind sub-protocol and type."""
    out, off = {}, 2
    while off + 2 <= len(payload):
        out[payload[off]] = payload[off + 2:off + 2 + payload[off + 1]]
        off += 2 + payload[off + 1]
    return out


def is_bind(msg_type):
    def match(p):
        pl = bytes.fromhex(p["payload"])
        return (p["type"] == ("0x53" if msg_type == 1 else "0x54") and int(p["flags"], 16) & 0x40
                and len(pl) >= 2 and pl[0] == 1 and pl[1] == msg_type)
    return match


def kalip_elements(p):
    m = bytes.fromhex(p["payload"])
    ies, out, off = m[9:9 + (m[7] << 8 | m[8])], {}, 0
    while off + 2 <= len(ies):
        out[ies[off]] = ies[off + 2:off + 2 + ies[off + 1]]
        off += 2 + ies[off + 1]
    return out


class NatDiscovery(unittest.TestCase):
    def setUp(self):
        self.root = remote_root()

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def bench(self):
        b = vmbench.Bench(BUILD, root=self.root, sim_dsp=True)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        return b

    def test_learned_address_goes_into_the_registration(self):
        with self.bench() as b:
            k = kalipbench.Kest(b)
            try:
                # Answer binding requests until a registration carries the
                # learned address (the first run may have gone out before
                # the simulator listened).
                deadline, n, answered = time.monotonic() + 30, 0, 0
                reg = None
                while time.monotonic() < deadline and reg is None:
                    req = k.wait(is_bind(1), 1, n)
                    if req is not None:
                        n = k.packets.index(req) + 1
                        pl = bytes.fromhex(req["payload"])
                        self.assertTrue(req["valid"])
                        self.assertEqual("0x44", req["flags"])
                        el = elements(pl)
                        self.assertEqual(addr(1, vmbench.BOARD_ADDR, 5588)[2:], el[1])
                        self.assertEqual(addr(2, vmbench.KEST_ADDR, 5588)[2:], el[2])
                        # As a NAT would show it: the board's address, another port.
                        rep = (bytes([1, 2]) + addr(1, vmbench.KEST_ADDR, 5588)
                               + addr(2, vmbench.BOARD_ADDR, 5588)
                               + addr(129, vmbench.BOARD_ADDR, 40000) + addr(130, "0.0.0.0", 6254))
                        self.assertTrue(k.cmd("send 54 44 " + rep.hex()).startswith("ok"))
                        answered += 1
                    for p in k.seen(kalipbench.is_event(0x1F)):
                        if 76 in kalip_elements(p):
                            reg = p
                self.assertIsNotNone(reg, "no registration with the learned address")
                ies = kalip_elements(reg)
                self.assertEqual(ip4(vmbench.BOARD_ADDR), ies[76])
                self.assertEqual(struct.pack(">H", 40000), ies[77])
                self.assertEqual(b"\x00", ies[9])        # the call server is not behind a NAT
                self.assertEqual(b"\x02", ies[63])       # remote mode
            finally:
                k.close()

    def test_no_answer_gives_up_and_registers_without(self):
        with self.bench() as b:
            k = kalipbench.Kest(b)
            try:
                self.assertTrue(k.cmd("faults withhold_acks=1").startswith("ok"))
                n0 = k.count()
                reg = k.wait(kalipbench.is_event(0x1F), 30, n0)
                self.assertIsNotNone(reg, "no registration")
                self.assertNotIn(76, kalip_elements(reg))
                # The run that ended before it went out five times and was
                # given up (about 1.1 s after its first copy) before the board
                # registered; a new run starts just ahead of the registration.
                # A run is told by its sequence number: its last copy (at
                # 870 ms) may come late, close to the registration.
                copies = {}
                for p in k.seen(is_bind(1), n0):
                    copies.setdefault(p["seq"], []).append(p)
                runs = [c for c in copies.values() if c[0]["t_ms"] < reg["t_ms"] - 200]
                self.assertTrue(runs, "no binding request before the registration")
                last = max(runs, key=lambda r: r[0]["t_ms"])
                self.assertEqual(5, len(last))
                self.assertGreater(reg["t_ms"] - last[0]["t_ms"], 1050)
                # Late only by as long as the board waited for a CPU.
                self.assertLess(last[-1]["t_ms"] - last[0]["t_ms"], 1050 + kalipbench.run_delay_ms(b))
            finally:
                k.close()

    def test_board_answers_binding_requests(self):
        with self.bench() as b:
            k = kalipbench.Kest(b)
            try:
                # The board's own binding request shows that its packet stack
                # is up with NAT discovery on; a loaded machine may take a
                # while to get there after the boot.
                self.assertIsNotNone(k.wait(is_bind(1), 30), "no binding request from the board")
                src = addr(1, vmbench.KEST_ADDR, 5588)
                dst = addr(2, vmbench.BOARD_ADDR, 5588)
                cases = [
                    ("binding", [src, dst], 2, None, 5588),
                    ("change port", [src, dst, u16(66, 2)], 2, None, 6254),
                    ("change address", [src, dst, u16(66, 1)], 3, 8, 5588),
                    ("no source", [dst], 3, 2, 5588),
                ]
                for what, el, want, code, port in cases:
                    with self.subTest(what):
                        n = k.count()
                        ans = k.cmd("send 53 44 " + (bytes([1, 1]) + b"".join(el)).hex())
                        self.assertTrue(ans.startswith("ok"), ans)
                        rep = k.wait(lambda p: is_bind(2)(p) or is_bind(3)(p), 5, n)
                        self.assertIsNotNone(rep)
                        self.assertTrue(rep["valid"])
                        self.assertEqual(port, int(rep["src"].split(":")[1]))
                        pl = bytes.fromhex(rep["payload"])
                        self.assertEqual(want, pl[1])
                        got = elements(pl)
                        if want == 2:
                            self.assertEqual(addr(129, vmbench.KEST_ADDR, 5588)[2:], got[129])
                            self.assertEqual(addr(130, "0.0.0.0", 6254)[2:], got[130])
                        else:
                            self.assertEqual(struct.pack(">H", code), got[132])
                        self.assertTrue(k.cmd("idle 3000").startswith("ok"))
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
