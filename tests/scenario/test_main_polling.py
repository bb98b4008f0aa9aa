"""Keep-alive polls on the bench with a shortened tick: once registered and
not polled, the board polls the call server every 2000 ticks; three
unanswered polls and the link counts as lost at 8000 ticks, and the board
registers again with reset cause 3. An answer restarts the count. Once the
call server polls, each poll is answered for its slot, the board's own polls
stop, and a poll gap of 14000 ticks loses the link."""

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



def register(k):
    k.wait_code(0x1F, timeout=20)
    slots = b"".join(bytes([n]) + CALL_IDS[n] for n in range(8))
    n0 = len(k.events())
    k.order(b"\x00\x00\x00\x00", 0x1F, [3, 40] + list(slots) + [36, 4, 10, 10, 10, 2])
    k.wait_code(0x00, after=n0)
    k.order(CALL_IDS[0], 0x21, [0, 0])
    k.wait_code(0x28, after=n0)


class Polling(unittest.TestCase):
    def test_own_polls_and_loss(self):
        # 1 ms ticks: 2000 ticks take a few seconds.
        with vmbench.Bench(BUILD, sim_dsp=True, env={"VMB_TICK_MS": "1"}) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                register(k)
                n = len(k.events())
                first = k.wait_code(0x1D, timeout=30, after=n)[0]
                self.assertEqual(CALL_IDS[0], first[:4])
                self.assertEqual(bytes([0xAA, 1, 1]), elements(first))

                # Answered: the count starts over, so two more polls come
                # before any loss.
                k.order(CALL_IDS[0], 0x1D, [0xAA])
                n = len(k.events())
                reg = k.wait_code(0x1F, timeout=60, after=n)[0]
                before = [m[6] for m in k.events()[n:]]
                self.assertEqual([0x1D, 0x1D, 0x1D, 0x1F], before[:4], [hex(c) for c in before])
                self.assertEqual(3, elements(reg)[35], "reset cause 3 after a lost link")
                b.wait_console("P] process_polling(g_wEventPolling = 8000)", timeout=5)
            finally:
                k.close()

    def test_call_server_polls_and_their_gap(self):
        with vmbench.Bench(BUILD, sim_dsp=True, env={"VMB_TICK_MS": "1"}) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                register(k)
                n = len(k.events())
                k.order(CALL_IDS[3], 0x1D, [])
                ans = k.wait_code(0x1D, after=n)[0]
                self.assertEqual(CALL_IDS[3], ans[:4], "answered for the poll's slot")
                self.assertEqual(b"", elements(ans))

                # From now on only the call server's watch runs: no own
                # polls, and the link is lost 14000 ticks after its poll.
                n = len(k.events())
                reg = k.wait_code(0x1F, timeout=90, after=n)[0]
                self.assertEqual(3, elements(reg)[35], "reset cause 3 after a lost link")
                own = [m for m in k.events()[n:] if m[6] == 0x1D]
                self.assertEqual([], own, "no own polls once the call server polls")
                b.wait_console("P] process_polling(g_wkesp_polling = 14000)", timeout=5)
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
