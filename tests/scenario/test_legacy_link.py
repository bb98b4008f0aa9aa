"""The older program on the bench: it registers with the call server, its
status reply is that of the older build (version "4.0Lg", date
"13 APR 2011", no element 127, the service switch last), and with the fast
tick a call server that stops polling makes it reboot after 10,000 ticks
with reset cause "33", without registering again; in local mode it sends
no polls of its own."""

import re
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements

BUILD = vmbench.build_arg()
PROG = "vmboard-legacy"


def element_list(data):
    """(id, value) pairs of an element list; ids from 128 have no length."""
    out, at = [], 0
    while at < len(data):
        i = data[at]
        if i >= 128:
            out.append((i, b""))
            at += 1
            continue
        n = data[at + 1]
        out.append((i, bytes(data[at + 2:at + 2 + n])))
        at += 2 + n
    return out


class OlderLink(unittest.TestCase):
    def test_registers_and_reports_the_older_build(self):
        with vmbench.Bench(BUILD, prog=PROG, sim_dsp=True) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
                status = [m for m in k.events() if m[6] == 0x00][-1]
                ies = element_list(elements(status))
                ids = [i for i, _ in ies]
                self.assertEqual(57, ids[-1], ids)
                self.assertNotIn(127, ids)
                value = dict(ies)
                self.assertEqual(bytes([0x34, 0x30, 0x4C, 0x67]), value[12])
                self.assertEqual(b"13 APR 2011", value[55])
            finally:
                k.close()

    def test_poll_loss_reboots_without_registering_again(self):
        # 1 ms ticks: 10,000 ticks take about ten seconds.
        with vmbench.Bench(BUILD, prog=PROG, sim_dsp=True, env={"VMB_TICK_MS": "1"}) as b:
            if b.sim("sim-kest") is None:
                self.skipTest("no sim-kest in this build")
            k = Kest(b)
            try:
                kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
                # Local mode, not polled: no own polls (the main build's come
                # every 2,000 ticks).
                n = len(k.events())
                time.sleep(5)
                self.assertEqual([], [m for m in k.events()[n:] if m[6] == 0x1D], "no own polls")

                # The call server polls once, then falls silent.
                n = len(k.events())
                since = b.mark()
                started = time.monotonic()
                k.order(CALL_IDS[0], 0x1D, [])
                b.wait_console(re.compile(r"[\r\n]process_polling\(1\)"), timeout=60, since=since)
                printed = time.monotonic()
                self.assertGreater(printed - started, 8, "about 10,000 ticks after the poll")
                b.wait_console("reset_gw called[process_polling(1)]", timeout=5, since=since)
                b.wait_boot(2, timeout=30)
                self.assertEqual("reboot", b.ends()[-1]["why"])
                # reset_gw waits 1.4 s before the reboot: a registration of
                # the same boot would come before it.
                regs = [(at, m) for at, m in k.timed_events()[n:] if m[6] == 0x1F]
                self.assertEqual([], [at for at, _ in regs if at < printed + 0.3], "no registration again")
                # The next boot reports the stored reset cause 3 ("33").
                reg = k.wait_code(0x1F, after=n, timeout=30)[0]
                self.assertEqual(3, elements(reg)[35])
            finally:
                k.close()


if __name__ == "__main__":
    vmbench.run_tests()
