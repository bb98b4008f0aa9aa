"""A call-server restart order that returns the board to its default address
reboots it through the one reboot routine; the restarted board reports the
stored reset cause (2) in its first registration. A restart order with a new
own address reboots the board the same way: the reason is in the reset
history, and the board comes back at the new address reporting cause 1.
A call-id set with a new own address reboots before it answers."""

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



class Restart(unittest.TestCase):
    def test_restart_order_and_reported_cause(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                reg = k.wait_code(0x1F, timeout=20)[0]
                self.assertEqual(0, elements(reg)[35], "plain start: cause 0")
                slots = b"".join(bytes([n]) + CALL_IDS[n] for n in range(8))
                n0 = len(k.events())
                k.order(b"\x00\x00\x00\x00", 0x1F, [3, 40] + list(slots) + [36, 4, 10, 10, 10, 2])
                k.wait_code(0x00, after=n0)

                # Call-server restart, single-server form, back to the
                # default address: the board reboots.
                k.order(CALL_IDS[0], 0x1E, [35, 6, 1, 2, 3, 4, 5, 6, 51, 1, 1, 43, 2, 0, 1])
                b.wait_console("P] reset_gw called[kest_restart - RESET MAC]!!", timeout=10)
                end = b.wait_end(1, timeout=15)
                self.assertEqual("reboot", end["why"], end)
                b.wait_boot(2, timeout=20)

                n1 = len(k.events())
                reg = k.wait_code(0x1F, timeout=20, after=n1)[0]
                self.assertEqual(2, elements(reg)[35], "cause 2 after a call-server restart")
            finally:
                k.close()

    def test_address_change_reboots_and_is_reported(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                k.wait_code(0x1F, timeout=20)
                slots = b"".join(bytes([n]) + CALL_IDS[n] for n in range(8))
                n0 = len(k.events())
                k.order(b"\x00\x00\x00\x00", 0x1F, [3, 40] + list(slots) + [36, 4, 10, 10, 10, 2])
                k.wait_code(0x00, after=n0)

                # Restart order, dual-server form from the configured call
                # server, with a new own address.
                k.order(CALL_IDS[0], 0x01, [45, 1, 2, 36, 4, 10, 10, 10, 2, 2, 4, 10, 10, 10, 77])
                b.wait_console("P] reset_gw called[cmd_restart - RESET IP 1]!!", timeout=10)
                end = b.wait_end(1, timeout=15)
                self.assertEqual("reboot", end["why"], end)
                with open(b.file("/home/config1"), "rb") as f:
                    self.assertIn(b"cmd_restart - RESET IP 1", f.read(), "reason in the reset history")
                b.wait_boot(2, timeout=20)

                n1 = len(k.events())
                reg = k.wait_code(0x1F, timeout=20, after=n1)[0]
                ies = elements(reg)
                self.assertEqual(bytes([2, 4, 10, 10, 10, 77]), ies[8:14], "the new own address")
                self.assertEqual(1, ies[35], "cause 1 after a restart order")
            finally:
                k.close()

    def test_callid_set_with_a_new_address_reboots(self):
        with vmbench.Bench(BUILD, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                k.wait_code(0x1F, timeout=20)
                slots = b"".join(bytes([n]) + CALL_IDS[n] for n in range(8))
                n0 = len(k.events())
                k.order(b"\x00\x00\x00\x00", 0x1F,
                        [3, 40] + list(slots) + [36, 4, 10, 10, 10, 2, 2, 4, 10, 10, 10, 78])
                b.wait_console("P] reset_gw called[reboot: parse_callid_set]!!", timeout=10)
                end = b.wait_end(1, timeout=15)
                self.assertEqual("reboot", end["why"], end)
                self.assertEqual([], [m for m in k.events()[n0:] if m[6] == 0x00],
                                 "no status answer before the reboot")
                with open(b.file("/home/config1"), "rb") as f:
                    self.assertIn(b"reboot: parse_callid_set", f.read(), "reason in the reset history")
                b.wait_boot(2, timeout=20)

                n1 = len(k.events())
                reg = k.wait_code(0x1F, timeout=20, after=n1)[0]
                self.assertEqual(bytes([2, 4, 10, 10, 10, 78]), elements(reg)[8:14], "the new own address")
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
