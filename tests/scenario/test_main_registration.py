"""Registration handshake on the bench against the call-server simulator:
the board registers unicast with its element list, takes a call-id set and
answers with its status, completes registration on code 0x21 with the
greeting and memory reports, sends later events under the slot's call id
with element 72 first and the call-id echo last, drops orders with unknown
call ids, and switches to the registered LED pattern."""

import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()


class Registration(unittest.TestCase):
    def test_handshake(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                self.handshake(b, k)
            finally:
                k.close()

    def handshake(self, b, k):
        # The first registration comes 1 to 5 s after start, unicast.
        reg = k.wait_code(0x1F, timeout=20)[0]
        self.assertEqual(b"\xfe\xfe\xfe\xfe", reg[:4])
        ies = elements(reg)
        self.assertEqual(66, len(ies))
        mac = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
        self.assertEqual(b"\x01\x06" + mac, ies[:8])
        self.assertEqual(bytes([2, 4, 10, 10, 10, 246]), ies[8:14])
        self.assertEqual(bytes([36, 4, 10, 10, 10, 2]), ies[54:60])

        # Call-id set: 8 slots, the server's address, element 72 and the
        # call-id echo switch (element 96).
        n0 = kalipbench.call_id_set(k, kalipbench.CALL_SERVER + [72, 2, 0, 9, 96, 0], slot=5)
        status = k.wait_code(0x00, after=n0)[0]
        self.assertEqual(CALL_IDS[0], status[:4])
        self.assertEqual(5, status[4], "the envelope slot byte is echoed")
        st = elements(status)
        self.assertEqual(bytes([72, 2, 0, 9]), st[:4], "element 72 comes first")
        self.assertEqual(bytes([96, 4]) + CALL_IDS[0], st[-6:], "the call id echo comes last")
        self.assertEqual(4 + 188 + 6, len(st))

        # End of registration on slot 2: six greeting maps, then the memory state.
        n1 = len(k.events())
        k.order(CALL_IDS[2], 0x21, [0, 0])
        maps = k.wait_code(0x21, count=6, after=n1)
        self.assertEqual(list(range(1, 7)), [elements(m)[4] for m in maps])
        self.assertTrue(all(m[:4] == CALL_IDS[2] for m in maps))
        self.assertTrue(all(elements(m)[-6:] == bytes([96, 4]) + CALL_IDS[2] for m in maps))
        k.wait_code(0x28, after=n1)

        # Orders with an unknown call id are dropped; a known one is answered
        # under its slot's call id.
        n2 = len(k.events())
        k.order(b"\x99\x99\x99\x99", 0x22, [1, 0, 7])
        k.order(CALL_IDS[6], 0x22, [1, 0, 7])
        k.wait_code(0x22, after=n2)
        # Orders are served in turn: an answer to the first would have come
        # before the second's, and before the answer to a status order now.
        kalipbench.served(k)
        ans = [m for m in k.events()[n2:] if m[6] == 0x22]
        self.assertEqual(1, len(ans), ans)
        self.assertEqual(CALL_IDS[6], ans[0][:4])
        self.assertEqual(bytes([72, 2, 0, 9, 0x10, 96, 4]) + CALL_IDS[6], elements(ans[0]))

        # Registered: the LEDs no longer chase; play and record stay off
        # while the status LED blinks (watched for longer than a round of
        # the chase).
        seen = set()
        t_end = time.monotonic() + 1.5
        while time.monotonic() < t_end:
            leds = b.gpio()["leds"]
            seen.add(leds["status"])
            self.assertFalse(leds["play"] or leds["record"], leds)
            time.sleep(0.03)
        self.assertEqual({True, False}, seen)


if __name__ == "__main__":
    vmbench.run_tests()
