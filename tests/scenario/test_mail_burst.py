"""A burst of mail orders on the bench, on both programs: sim-kest sends
reliable orders 0xAD back to back, each padded so that the board's queue
to its main loop holds only a few dozen of them, while the mail worker is
held back (a server that takes the connection and never greets) and the
main loop is stopped for the burst, so that the queue fills. Every
order the board acknowledges reaches the mail queue, in order, as the
console's "qprnt" shows, up to the ring's size; the orders the full queue
refused were left unacknowledged, resent by sim-kest and taken then, and
the console says how many were refused. The older program's ring of 100
places takes 99: the orders beyond are dropped without a console line
while the mail trace is off."""

import re
import socket
import unittest

import kalipbench
import mailbench
import vmbench
from kalipbench import CALL_IDS, Kest
from mailbench import ie, order_ad

BUILD = vmbench.build_arg()
SERVER = vmbench.KEST_ADDR
SRV = list(socket.inet_aton(SERVER))
FIRST = 100
# Station 200 (physical 200, packed 0x2AA) to box200 on port 25, and two
# elements the order does not read, 250 bytes each.
BASE = [*ie(1, [0x00, 0xC8, 0x00, 0x00, 0x02, 0xAA]), *ie(8, SRV), *ie(9, b"box200@bench.test\0"),
        *ie(0x60, [0x5A] * 250), *ie(0x61, [0xA5] * 250)]


def login(b):
    """Logs in on the serial console of either program (their password
    prompts differ) and switches the board trace off."""
    m = b.mark()
    b.type("\r")
    b.wait_console(re.compile(r"(?i)enter password: "), since=m, timeout=20)
    m = b.mark()
    b.type(vmbench.CONSOLE_PASSWORD + "\r")
    b.wait_console(vmbench.onlcr(vmbench.CONSOLE_PROMPT), since=m)
    if "cmd/evt trace enabled" not in vmbench.console_line(b, "bt"):
        return
    vmbench.console_line(b, "bt")


class MailBurst(unittest.TestCase):
    def run_burst(self, prog, orders, ring):
        root = mailbench.store_root([])
        self.addCleanup(mailbench.cleanup, root)
        for n in range(FIRST, FIRST + orders):
            mailbench.write_msg(root, n, "200", b"\x7f" * 100)
        # The main loop is stopped for longer than the watchdog allows.
        b = vmbench.Bench(BUILD, prog=prog, root=root, sim_dsp=True, watchdog=0)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.start()
        self.addCleanup(b.stop)
        # The mail server: connections are taken (the listen backlog) and
        # never greeted, so the worker holds the queue's first entry.
        srv = b.peer_socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(srv.close)
        srv.bind((SERVER, 25))
        srv.listen(64)
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
        login(b)

        n0 = k.count()
        m = b.mark()
        # The main loop takes nothing while the orders come, so the queue
        # fills however fast they come: the first are taken, the rest are
        # refused until the loop goes on and takes their resends, in the
        # order they were sent.
        b.stall()
        seqs = [k.order(CALL_IDS[1], 0xAD, order_ad(n, BASE))[0] for n in range(FIRST, FIRST + orders)]
        b.wait_console("ptPktRx: queue full, call-server messages left unacknowledged", since=m)
        b.resume()
        self.assertEqual("ok", k.cmd("idle 120000", timeout=130))
        # The main loop takes the orders in turn: once it has answered a
        # status request sent after them, it has taken them all. sim-kest
        # prints what it received in order, so its trace then holds every
        # acknowledgement too.
        n1 = len(k.events())
        k.order(CALL_IDS[0], 0x00, [])
        k.wait_code(0x00, after=n1, timeout=30)
        acked = {p["ref"] for p in k.seen(lambda p: p["type"] == "0x12" and p["valid"] and int(p["flags"], 16) & 1,
                                          n0)}
        # The orders the board acknowledged (sim-kest gives one up that is
        # still unanswered after its resends).
        taken = [FIRST + i for i, s in enumerate(seqs) if s in acked]
        self.assertFalse("queueing failed" in b.console()[m:], "a mail trace while the switch is off")

        want = taken[:ring]
        self.assertIn("c-smtp trace enabled", vmbench.console_line(b, "t1"))
        out = vmbench.console_line(b, "qprnt", timeout=120)
        q = re.search(r"messages in vm_q\(h:(\d+), t:(\d+)\)", out)
        self.assertIsNotNone(q, out[-500:])
        head, tail = int(q.group(1)), int(q.group(2))
        self.assertEqual(len(want), tail)
        self.assertEqual(want[head:], [int(n) for n in re.findall(r"msg_no\s+= (\d+)", out)])
        # The queue was full at times: refusals, resends and their count.
        got = b.wait_console(re.compile(r"ptPktRx: (\d+) call-server messages refused while the queue was full"),
                             timeout=5, since=m)
        self.assertGreater(int(got.group(1)), 0)

    def test_main_program(self):
        self.run_burst("vmboard", 200, 1499)

    def test_older_program(self):
        self.run_burst("vmboard-legacy", 120, 99)


if __name__ == "__main__":
    vmbench.run_tests()
