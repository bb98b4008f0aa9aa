"""The call-server simulator program beside a board on the bench, for the
packet-link scenario tests and the link benchmark: sim-kest started in the
peers' namespace, its JSON trace collected, and the registration of the
board (call-id set, end of registration) done as the call server does."""

import json
import queue
import subprocess
import threading
import time

import vmbench
from kalipcodes import (KLP_CODE, KLP_ENVELOPE_TWO, KLP_EVT_MEMORY_STATE, KLP_EVT_STATUS,  # noqa: E402
                        KLP_HDR_LEN, KLP_IE_KESP_IP_ADDR, KLP_IE_SLOT_LIST, KLP_IE_WSLOT, KLP_MSG_CALLID_SET,
                        KLP_MSG_REGISTRATION, KLP_ORD_END_OF_REGISTRATION, KLP_ORD_STATUS, KLP_UDP_PORT)

CALL_IDS = [bytes([0x10, 0x20, 0x30, 0x40 + k]) for k in range(8)]


class Kest:
    def __init__(self, bench, seed=1, local=vmbench.KEST_ADDR):
        self.bench = bench
        port = ":%d" % KLP_UDP_PORT
        self.p = bench.peer_popen([bench.sim("sim-kest"), "--local", local + port,
                                   "--board", vmbench.BOARD_ADDR + port, "--seed", str(seed)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.packets = []
        self.answers = queue.Queue()
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        threading.Thread(target=self._read, daemon=True).start()
        first = self.answers.get(timeout=10)
        assert first.startswith("ok ready"), first

    def _read(self):
        for line in self.p.stdout:
            line = line.strip()
            if line.startswith("{"):
                p = json.loads(line)
                p["at"] = time.monotonic()
                with self.cond:
                    self.packets.append(p)
                    self.cond.notify_all()
            elif line:
                self.answers.put(line)

    def cmd(self, text, timeout=10):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()
        return self.answers.get(timeout=timeout)

    def order(self, callid, code, ies, slot=0):
        """Sends a reliable order; returns (sequence number, time sent in ms)."""
        msg = callid + bytes([slot, KLP_ENVELOPE_TWO, code, len(ies) >> 8, len(ies) & 0xFF]) + bytes(ies)
        ans = self.cmd("order " + msg.hex()).split()
        assert ans[0] == "ok", ans
        return int(ans[2]), float(ans[4])

    def count(self):
        with self.lock:
            return len(self.packets)

    def wait(self, pred, timeout, start=0):
        """The first packet from index start that matches, or None (the
        deadline moves on by as long as the board was kept from a CPU)."""
        deadline = vmbench.Deadline(self.bench, timeout)
        with self.cond:
            i = start
            while True:
                for j in range(i, len(self.packets)):
                    p = self.packets[j]
                    if not p["dropped"] and pred(p):
                        return p
                i = len(self.packets)
                left = deadline.left()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def wait_count(self, pred, n, timeout, start=0):
        """The packets from index start that match, as soon as there are n of
        them; those there are at the deadline otherwise (it moves on as
        wait's does)."""
        deadline = vmbench.Deadline(self.bench, timeout)
        with self.cond:
            while True:
                got = [p for p in self.packets[start:] if not p["dropped"] and pred(p)]
                if len(got) >= n:
                    return got
                left = deadline.left()
                if left <= 0:
                    return got
                self.cond.wait(left)

    def fence(self, timeout=5):
        """Returns once the board has answered an echo request sent now: what
        its receive thread sent before (resends included) has come in."""
        self.fences = getattr(self, "fences", 0) + 1
        mark = b"fence%d" % self.fences
        start = self.count()
        ans = self.cmd("send 53 10 " + mark.hex())
        assert ans.startswith("ok seq"), ans
        rep = self.wait(lambda p: p["type"] == "0x54" and p["payload"] == mark.hex(), timeout, start)
        assert rep is not None, "no echo answer"

    def seen(self, pred, start=0):
        with self.lock:
            return [p for p in self.packets[start:] if not p["dropped"] and pred(p)]

    def timed_events(self):
        """(time seen, message) of the call-server messages (MPPP events) the
        board sent so far, in order, each once: a copy the board sent again
        because our ACK came late is the same message, which sim-kest's
        repeat check marks. The time is time.monotonic()'s, of the first copy."""
        with self.lock:
            return [(p["at"], bytes.fromhex(p["payload"])) for p in self.packets
                    if p["type"] == "0x22" and p["valid"] and not p["dropped"] and not p["dup"]]

    def events(self):
        """Call-server messages the board sent so far (MPPP events), in order."""
        return [m for _, m in self.timed_events()]

    def wait_code(self, code, count=1, timeout=10, after=0):
        """The events of that code from event index after on, once there are
        count of them; raises AssertionError if they do not come in time
        (the deadline moves on by as long as the board was kept from a CPU)."""
        deadline = vmbench.Deadline(self.bench, timeout)
        while True:
            got = [m for m in self.events()[after:] if len(m) >= KLP_HDR_LEN and m[KLP_CODE] == code]
            if len(got) >= count:
                return got
            if deadline.left() <= 0:
                break
            time.sleep(0.02)
        raise AssertionError("no %d message(s) of code 0x%02x; got codes %s"
                             % (count, code, [hex(m[KLP_CODE]) for m in self.events()]))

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
    """The element list of a call-server message (after its 9-byte envelope)."""
    return msg[9:9 + (msg[7] << 8 | msg[8])]


def code_of(p):
    pl = p["payload"]
    return int(pl[2 * KLP_CODE:2 * KLP_CODE + 2], 16) if len(pl) >= 2 * KLP_HDR_LEN else None


def is_event(code):
    return lambda p: p["type"] == "0x22" and p["valid"] and code_of(p) == code


def served(k, callid=CALL_IDS[0]):
    """Returns once the board has answered a status order sent now: orders
    are served one a tick in turn, so what the orders before it sent from
    their handlers has gone out. The board destroys its voice connections
    on a status order: not for a test with connections up."""
    n = len(k.events())
    k.order(callid, KLP_ORD_STATUS, [])
    k.wait_code(KLP_EVT_STATUS, after=n)


# The call-id set's element of the call server at KEST_ADDR.
CALL_SERVER = [KLP_IE_KESP_IP_ADDR, 4, 10, 10, 10, 2]


def call_id_set(k, ies, slot=0):
    """Sends the call-id set of the eight CALL_IDS slots followed by the
    elements ies; returns the board's event count before it."""
    slots = b"".join(bytes([n]) + CALL_IDS[n] for n in range(8))
    n = len(k.events())
    k.order(b"\x00\x00\x00\x00", KLP_MSG_CALLID_SET, [KLP_IE_SLOT_LIST, 40] + list(slots) + list(ies), slot=slot)
    return n


def register(k, timeout=20, ies=(*CALL_SERVER, KLP_IE_WSLOT, 2, 0, 9), end_id=CALL_IDS[2], settle=True):
    """Takes the board from its first registration to registered: a call-id
    set with the elements ies after the slots, then the end of registration
    under end_id; with settle, then a status order answered, so what the
    registration set off has gone out before the test goes on."""
    if k.wait(is_event(KLP_MSG_REGISTRATION), timeout) is None:
        raise AssertionError("no registration from the board")
    n0 = k.count()
    call_id_set(k, ies)
    if k.wait(is_event(KLP_EVT_STATUS), 10, n0) is None:
        raise AssertionError("no status after the call-id set")
    n1 = k.count()
    k.order(end_id, KLP_ORD_END_OF_REGISTRATION, [0, 0])
    if k.wait(is_event(KLP_EVT_MEMORY_STATE), 10, n1) is None:
        raise AssertionError("registration not completed")
    if settle:
        served(k, end_id)


def start_registered(test, bench, settle=True):
    """Starts bench for the rest of test (a unittest.TestCase) with sim-kest
    beside it and registers the board at the call server; skips the test
    where the build has no sim-kest. Returns the Kest."""
    bench.__enter__()
    test.addCleanup(bench.__exit__, None, None, None)
    if bench.sim("sim-kest") is None:
        test.skipTest("no sim-kest in this build")
    k = Kest(bench)
    test.addCleanup(k.close)
    register(k, ies=CALL_SERVER, end_id=CALL_IDS[0], settle=settle)
    return k


# A reliable packet unacknowledged goes out at these offsets and is given
# up at GIVE_UP (ms after its first send). A send may seem up to EARLY ms
# early (the timers count from before the first send went out) and be up
# to LATE ms late, at every offset from the first. The offsets are taken
# from sim-kest's kernel stamps of arrival, which are the board's sends:
# a sim-kest that wakes late on a loaded machine moves none of them.
RESEND_AT = (0, 300, 470, 660, 870)
GIVE_UP = 1100
EARLY, LATE = 2, 30


# The board's threads on a resend's way: the receive thread runs the
# timers, the send thread sends (kernel names, as the bench gives them).
STACK_THREADS = ("ptPktRxThread", "ptPktTxThread")


def run_delay_ms(b):
    """Time the board program's threads spent waiting for a CPU, in ms."""
    return b.run_delay_ms()


def check_offsets(test, offsets, want=RESEND_AT, late=LATE, early=EARLY):
    """Each offset from the first send against its time in `want`, at most
    `late` ms late and `early` ms early."""
    test.assertEqual(len(offsets), len(want), offsets)
    for got, at in zip(offsets, want):
        test.assertGreaterEqual(got, at - early, offsets)
        test.assertLessEqual(got, at + late, offsets)


def withheld_schedule(k, timeout=3):
    """With the call server's ACKs withheld, a status order makes the board
    send its status event E1; a second status order right after makes it
    queue E2, which waits behind E1 and first goes out when E1 is given up.
    Returns (offsets of E1's copies from its first, offset of E2's first
    send), in ms from sim-kest's kernel stamps of arrival; the ACKs flow again after."""
    assert k.cmd("faults withhold_acks=1") == "ok"
    try:
        start = k.count()
        # Copies of earlier packets may still come: only new numbers count.
        old = {p["seq"] for p in k.seen(lambda p: p["type"] == "0x22")}
        k.order(CALL_IDS[0], KLP_ORD_STATUS, [])
        first = k.wait(lambda p: is_event(KLP_EVT_STATUS)(p) and p["seq"] not in old, 2, start)
        assert first is not None, "no status event"
        k.order(CALL_IDS[1], KLP_ORD_STATUS, [])
        second = k.wait(lambda p: is_event(KLP_EVT_STATUS)(p) and p["seq"] not in old and p["seq"] != first["seq"],
                        timeout, start)
        assert second is not None, "no second status event"
        # E2 went out when E1 was given up: every copy of E1 the board sent
        # is in once an echo it answered after that is.
        k.fence()
        copies = k.seen(lambda p: is_event(KLP_EVT_STATUS)(p) and p["seq"] == first["seq"], start)
        return ([c["t_ms"] - first["t_ms"] for c in copies], second["t_ms"] - first["t_ms"])
    finally:
        k.cmd("faults withhold_acks=0")
