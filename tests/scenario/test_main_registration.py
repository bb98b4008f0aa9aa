"""Registration handshake on the bench against the call-server simulator:
the board registers unicast with its element list, takes a call-id set and
answers with its status, completes registration on code 0x21 with the
greeting and memory reports, sends later events under the slot's call id
with element 72 first and the call-id echo last, drops orders with unknown
call ids, and switches to the registered LED pattern."""

import json
import queue
import subprocess
import threading
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()

CALL_IDS = [bytes([0x10, 0x20, 0x30, 0x40 + k]) for k in range(8)]


class Kest:
    """sim-kest in the peers' namespace: commands in, received packets out."""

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

    def order(self, callid, code, ies, slot=0):
        msg = callid + bytes([slot, 2, code, len(ies) >> 8, len(ies) & 0xFF]) + bytes(ies)
        ans = self.cmd("order " + msg.hex())
        assert ans.startswith("ok"), ans

    def events(self):
        """Call-server messages the board sent so far (MPPP events), in order."""
        with self.lock:
            return [bytes.fromhex(p["payload"]) for p in self.packets
                    if p["type"] == "0x22" and not p["dropped"] and p["valid"]]

    def wait_code(self, code, count=1, timeout=10, after=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = [m for m in self.events()[after:] if len(m) >= 9 and m[6] == code]
            if len(got) >= count:
                return got
            time.sleep(0.02)
        raise AssertionError("no %d message(s) of code 0x%02x; got codes %s"
                             % (count, code, [hex(m[6]) for m in self.events()]))

    def close(self):
        try:
            self.cmd("quit", timeout=2)
        except Exception:
            pass
        self.p.kill()
        self.p.wait()
        self.p.stdin.close()
        self.p.stdout.close()


def elements(msg):
    return msg[9:9 + (msg[7] << 8 | msg[8])]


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
        slots = b"".join(bytes([k_]) + CALL_IDS[k_] for k_ in range(8))
        n0 = len(k.events())
        k.order(b"\x00\x00\x00\x00", 0x1F,
                [3, 40] + list(slots) + [36, 4, 10, 10, 10, 2, 72, 2, 0, 9, 96, 0], slot=5)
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
        time.sleep(0.5)
        ans = [m for m in k.events()[n2:] if m[6] == 0x22]
        self.assertEqual(1, len(ans), ans)
        self.assertEqual(CALL_IDS[6], ans[0][:4])
        self.assertEqual(bytes([72, 2, 0, 9, 0x10, 96, 4]) + CALL_IDS[6], elements(ans[0]))

        # Registered: the LEDs no longer chase; play and record stay off
        # while the status LED blinks.
        time.sleep(0.3)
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
