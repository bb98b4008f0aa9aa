"""Parameter protocol on the bench with two management peers (the call
server's address and the gateway's): a session held by one peer refuses the
other, values are served only inside the session, and a value set that
fails is refused and ends the session, after which the other peer may open
one."""

import struct
import time
import unittest

import kalipbench
import vmbench

BUILD = vmbench.build_arg()
BOARD_MAC = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
BOARD_TYPE = 0x0528


class Peer(kalipbench.Kest):
    """sim-kest at another address of the peers' side."""

    def __init__(self, bench, local):
        self.local = local
        super().__init__(bench, local=local)

    def request(self, code, session, extra=b"", unicast=1):
        ip = bytes(int(x) for x in self.local.split("."))
        mac = b"\x02\x00\x00\x00\x00" + ip[3:]
        msg = (bytes([2, code, 49, 2]) + struct.pack(">H", session)
               + bytes([50, 2]) + struct.pack(">H", BOARD_TYPE)
               + bytes([51, 6]) + BOARD_MAC
               + bytes([52, 4]) + bytes(int(x) for x in vmbench.BOARD_ADDR.split("."))
               + bytes([53, 2, 0x01, 0x33, 54, 6]) + mac + bytes([55, 4]) + ip
               + bytes([17, 1, unicast]) + extra)
        n = self.count()
        ans = self.cmd("send 53 44 " + msg.hex())
        assert ans.startswith("ok"), ans
        return n

    def answer(self, n, timeout=3):
        """(code, session, status) of the board's answer after index n, or None."""
        p = self.wait(lambda p: p["type"] == "0x54" and p["payload"].startswith("02"), timeout, n)
        if p is None:
            return None
        pl = bytes.fromhex(p["payload"])
        assert p["valid"], p
        assert len(pl) == 45 and pl[42] == 33, pl.hex()
        # Addressed back to this peer, from the board.
        assert pl[20:24] == bytes(int(x) for x in self.local.split(".")), pl.hex()
        assert pl[26:28] == struct.pack(">H", BOARD_TYPE)
        return pl[1], struct.unpack(">H", pl[4:6])[0], pl[44]


class ParamSession(unittest.TestCase):
    def test_session_of_one_peer(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            a = Peer(b, vmbench.KEST_ADDR)
            g = Peer(b, vmbench.GATEWAY_ADDR)
            try:
                # The board's stack is up once it sends its registration: a
                # request before that would be lost with all its resends
                # on a slow start.
                self.assertIsNotNone(a.wait(kalipbench.is_event(0x1F), 30), "no registration from the board")
                self.assertEqual((0x24, 0x1234, 0), a.answer(a.request(0x21, 0x1234)))
                # The second peer is refused while the first holds the session.
                self.assertEqual((0x24, 0x5555, 1), g.answer(g.request(0x21, 0x5555)))
                # Values only for the holder, inside its session.
                self.assertIsNone(g.answer(g.request(0x42, 0x1234), timeout=0.5))
                self.assertEqual((0x48, 0x1234, 0), a.answer(a.request(0x42, 0x1234)))
                # A value the board does not have: refused, and the session ends.
                self.assertEqual((0x44, 0x1234, 1),
                                 a.answer(a.request(0x41, 0x1234, extra=bytes([65, 2, 0, 1]))))
                self.assertIsNone(a.answer(a.request(0x42, 0x1234), timeout=0.5))
                self.assertEqual((0x24, 0x5555, 0), g.answer(g.request(0x21, 0x5555)))
                # Ending it with a wrong id is refused; with its own id accepted.
                self.assertEqual((0x28, 0x5556, 1), g.answer(g.request(0x22, 0x5556)))
                self.assertEqual((0x28, 0x5555, 0), g.answer(g.request(0x22, 0x5555)))
                self.assertEqual((0x24, 0x0077, 0), a.answer(a.request(0x21, 0x0077)))
            finally:
                a.close()
                g.close()


if __name__ == "__main__":
    vmbench.run_tests()
