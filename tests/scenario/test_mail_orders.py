"""Mail orders of the call server on the bench: sim-kest sends orders 0xAE
and 0xAD to the board, which mails the messages in order to mail servers
(aiosmtpd) in the peers' namespace, with the port and security of each
order, deletes a mailed message on request and reports it with event
0xA9; a range deletion (0xB1) during a mail leaves that message to the
mail and skips the station's waiting mail. Order bytes are worked out by
hand from the element table."""

import os
import socket
import time
import unittest

import kalipbench
import mailbench
import vmbench
from kalipbench import CALL_IDS, Kest, elements
from mailbench import ie, order_ad

BUILD = vmbench.build_arg()
SERVER = vmbench.KEST_ADDR
SRV = list(socket.inet_aton(SERVER))


class MailOrders(unittest.TestCase):
    def start(self, settings):
        self.root = mailbench.store_root(settings)
        self.addCleanup(mailbench.cleanup, self.root)
        mailbench.make_certs(self.root, SERVER)
        b = vmbench.Bench(BUILD, root=self.root, sim_dsp=True)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.start()
        self.addCleanup(b.stop)
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
        return b, k

    def peer(self, b, port, args=()):
        p = mailbench.Smtpd(b, SERVER, port, os.path.join(self.root, "peer", str(port)), list(args))
        self.addCleanup(p.close)
        return p

    def test_orders_reach_their_servers_in_order(self):
        b, k = self.start([("SMTP_PAUSE_MS", "0"), ("SMTP_CAFILE", "/certs/ca.pem")])
        root = self.root
        for n in (16, 17, 18, 19, 20):
            mailbench.write_msg(root, n, "200", bytes(range(256)) * 40, preamble=b"\x55" * 300)
        p25 = self.peer(b, 25)
        p2525 = self.peer(b, 2525)
        p2587 = self.peer(b, 2587, ["--starttls", "--cert", root + "/certs/peer.pem",
                                    "--key", root + "/certs/peer.key"])

        # The default sender, sent without its NUL; the order's length counts
        # two bytes more than its element list.
        k.order(CALL_IDS[0], 0xAE, ie(0x11, b"pbx@kest.test") + [0, 0])
        base = [*ie(1, [0x00, 0xC8, 0x00, 0x00, 0x02, 0xAA]), *ie(2, [0, 0x77, 0, 0, 0x01, 0x19]),
                *ie(8, SRV)]
        n0 = len(k.events())
        k.order(CALL_IDS[1], 0xAD, order_ad(17, base + ie(9, b"first@bench.test\0")))
        k.order(CALL_IDS[2], 0xAD, order_ad(18, base + ie(9, b"second@bench.test\0") + ie(0x18, [0x09, 0xDD])
                                            + ie(0x1A, [1])))
        k.order(CALL_IDS[3], 0xAD, order_ad(19, base + ie(9, b"third@bench.test\0") + ie(0x18, [0x27, 0x0F])
                                            + ie(0x1E, [0x0A, 0x1B]) + ie(0x1D, [2])))
        # Its mail fails (nobody at 2600): the files stay, no event.
        k.order(CALL_IDS[4], 0xAD, order_ad(20, base + ie(9, b"fourth@bench.test\0") + ie(0x18, [0x0A, 0x28])
                                            + ie(0x1A, [1])))
        # The queue's next mail: once it is there, the failed one is behind.
        k.order(CALL_IDS[5], 0xAD, order_ad(16, base + ie(9, b"fifth@bench.test\0")))

        m25, m2525, m2587 = p25.wait(1), p2525.wait(1), p2587.wait(1)
        got = [(m25[0][0], "first"), (m2525[0][0], "second"), (m2587[0][0], "third")]
        self.assertEqual(["first", "second", "third"], [w for _, w in sorted(got, key=lambda g: g[0]["at"])])
        for env, who in got:
            self.assertEqual(["%s@bench.test" % who], env["rcpt_tos"])
            self.assertEqual("pbx@kest.test", env["mail_from"])
            self.assertEqual("kest.test", env["helo"])
        self.assertFalse(got[0][0]["tls"])
        self.assertTrue(got[2][0]["tls"])
        self.assertIn(b"Subject: Tovra Msg: From 119 To 200\r\n", m25[0][1])

        # The mail with the delete option: files gone, event 0xA9 {1, 18, 200}
        # on the order's channel.
        ev = k.wait_code(0xA9, timeout=20, after=n0)[0]
        self.assertEqual(CALL_IDS[2], ev[:4])
        self.assertEqual(bytes([1, 0, 18, 0, 200]), elements(ev))
        self.assertFalse(mailbench.exists(root, 18))
        self.assertFalse(mailbench.exists(root, 18, "pre"))
        self.assertTrue(mailbench.exists(root, 17))
        self.assertEqual(["fifth@bench.test"], p25.wait(2)[1][0]["rcpt_tos"])
        self.assertTrue(mailbench.exists(root, 20))
        self.assertTrue(mailbench.exists(root, 20, "pre"))
        self.assertEqual(1, len(k.wait_code(0xA9, after=n0)))

    def test_range_deletion_during_a_mail(self):
        # A slow mail: 300 ms between the attachment's reads.
        b, k = self.start([("SMTP_PAUSE_MS", "300")])
        root = self.root
        mailbench.write_msg(root, 21, "200", b"\x7f" * 200000)
        mailbench.write_msg(root, 22, "200", b"\x7f" * 1000)
        mailbench.write_msg(root, 23, "200", b"\x7f" * 1000, flag=1)          # a user greeting
        mailbench.write_msg(root, 24, "2001", b"\x7f" * 1000)                 # another station
        mailbench.write_msg(root, 25, "200", b"\x7f" * 1000, volume="mnt/nand2")
        p25 = self.peer(b, 25)
        base = [*ie(1, [0x00, 0xC8, 0x00, 0x00, 0x02, 0xAA]), *ie(8, SRV), *ie(9, b"box@bench.test\0")]
        n0 = len(k.events())
        k.order(CALL_IDS[0], 0xAD, order_ad(21, base))
        k.order(CALL_IDS[0], 0xAD, order_ad(22, base))
        # Stations 200 to 200.
        k.order(CALL_IDS[0], 0xB1, ie(21, [0, 200]) + ie(22, [0, 200]))
        # The deletion goes through the volumes one after the other.
        deadline = vmbench.Deadline(b, 10)
        while ((mailbench.exists(root, 22) or mailbench.exists(root, 25, volume="mnt/nand2"))
               and deadline.left() > 0):
            time.sleep(0.05)
        self.assertFalse(mailbench.exists(root, 22))
        self.assertFalse(mailbench.exists(root, 25, volume="mnt/nand2"))
        self.assertTrue(mailbench.exists(root, 21), "left to the mail under way")
        ev = k.wait_code(0xA9, timeout=30, after=n0)[0]
        self.assertEqual(bytes([1, 0, 21, 0, 200]), elements(ev))
        self.assertFalse(mailbench.exists(root, 21))
        self.assertTrue(mailbench.exists(root, 23))
        self.assertTrue(mailbench.exists(root, 24))
        # The queue's next mail comes after where the deleted one waited.
        k.order(CALL_IDS[0], 0xAD, order_ad(24, base[:-len(ie(9, b"box@bench.test\0"))]
                                            + ie(9, b"next@bench.test\0")))
        mails = p25.wait(2)
        self.assertEqual(["next@bench.test"], mails[1][0]["rcpt_tos"], "the deleted message's waiting mail is skipped")
        self.assertEqual(2, len(mails))


if __name__ == "__main__":
    vmbench.run_tests()
