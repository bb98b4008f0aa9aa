"""Mail of the older program on the bench: sim-kest orders a mail with
IE 0x1D 1 and port 2525 in IE 0x18, and aiosmtpd (AUTH LOGIN and PLAIN
offered without TLS) takes it in plain SMTP; Python's email package reads
the mail and soxi its attachment. A server that offers AUTH to an order
without user id, and one that closes during DATA, fail their mails while
the board stays registered; a range deletion 200-202 leaves station 202.
Order bytes are worked out by hand from the element table."""

import email
import os
import socket
import struct
import subprocess
import time
import unittest

import kalipbench
import mailbench
import vmbench
from kalipbench import CALL_IDS, Kest
from mailbench import ie, order_ad

BUILD = vmbench.build_arg()
SERVER = vmbench.KEST_ADDR
SRV = list(socket.inet_aton(SERVER))
PEER_DIR = os.path.dirname(os.path.abspath(__file__))

# Station 200 (physical 200, packed 0x2AA), caller station 119, to box200;
# 27 Dec 26 01:02:03 at +09:30.
BASE = [*ie(1, [0x00, 0xC8, 0x00, 0x00, 0x02, 0xAA]), *ie(2, [0, 0x77, 0, 0, 0x01, 0x19]),
        *ie(8, SRV), *ie(9, b"box200@bench.test\0"), *ie(0x0B, [27, 12, 26, 6]), *ie(0x0C, [1, 2, 3]),
        *ie(0x17, [1, 9, 30])]
LOGIN = [*ie(0x12, b"box200"), *ie(0x13, b"secret")]
PORT_2525 = ie(0x18, [0x09, 0xDD])


def wav_header(n):
    """The 58-byte header of n mu-law bytes, field by field."""
    return (b"RIFF" + struct.pack("<I", n + 50) + b"WAVEfmt " + struct.pack("<IHHIIHHH", 18, 7, 1, 8000, 8000, 1, 8, 0)
            + b"fact" + struct.pack("<II", 4, n) + b"data" + struct.pack("<I", n))


class LegacyMail(unittest.TestCase):
    def start(self):
        self.root = mailbench.store_root([])
        self.addCleanup(mailbench.cleanup, self.root)
        b = vmbench.Bench(BUILD, prog="vmboard-legacy", root=self.root, sim_dsp=True)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        b.start()
        self.addCleanup(b.stop)
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
        # The board's sender, as order 0xAE gives it.
        k.order(CALL_IDS[0], 0xAE, ie(0x11, b"pbx@kest.test\0") + [0, 0])
        return b, k

    def peer(self, b, port, auth=True):
        args = ["--user", "box200", "--password", "secret", "--plain-auth"] if auth else []
        p = mailbench.Smtpd(b, SERVER, port, os.path.join(self.root, "peer", str(port)), args, check=not auth)
        self.addCleanup(p.close)
        return p

    def test_plain_mail_on_the_port_of_ie_18(self):
        b, k = self.start()
        pre, msg = bytes((i * 7) & 0xFF for i in range(10000)), bytes((i * 13 + 5) & 0xFF for i in range(30000))
        mailbench.write_msg(self.root, 17, "200", msg, preamble=pre)
        p = self.peer(b, 2525)
        k.order(CALL_IDS[1], 0xAD, order_ad(17, BASE + LOGIN + PORT_2525 + ie(0x1D, [1])))
        env, raw = p.wait(1)[0]
        self.assertFalse(env["tls"])
        self.assertEqual("kest.test", env["helo"])
        self.assertEqual(["box200", "secret"], env["login"])
        self.assertEqual("LOGIN", env["mechanism"])
        self.assertEqual("pbx@kest.test", env["mail_from"])
        self.assertEqual(["box200@bench.test"], env["rcpt_tos"])

        m = email.message_from_bytes(raw)
        self.assertEqual("27 DEC 26 01:02:03 +0930", m["Date"])
        self.assertIn(b"\r\nSubject: Tovra Msg: From 119 To 200\r\n", raw)
        parts = [x for x in m.walk() if x.get_content_type() == "audio/x-wav"]
        self.assertEqual(1, len(parts))
        wav = parts[0].get_payload(decode=True)
        self.assertEqual(wav_header(40000) + pre + msg, wav)
        path = os.path.join(self.root, "got.wav")
        with open(path, "wb") as f:
            f.write(wav)
        info = subprocess.run(["soxi", path], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Sample Rate\s*: 8000")
        self.assertRegex(info, r"Channels\s*: 1")
        self.assertIn("u-law", info)

        # Blocks of 15,984 bytes: every line 76 characters but the last of
        # each block (32, 32 and 72 for 40,058 bytes).
        disp = b'filename="202612270102_from_119_to_200.wav"\r\n\r\n'
        text = raw[raw.index(disp) + len(disp):raw.index(b"\r\n\r\n--=Tovra_RUMO_QXE--")]
        lines = [len(x) for x in text.split(b"\r\n")]
        self.assertEqual(0, lines.pop(), "the text ends with CR LF")
        short = [(i, n) for i, n in enumerate(lines) if n != 76]
        self.assertEqual([(280, 32), (561, 32), (703, 72)], short)

    def test_auth_without_user_id_and_a_server_that_closes(self):
        b, k = self.start()
        for n in (21, 22, 23):
            mailbench.write_msg(self.root, n, "200", b"\x55" * 60000)
        p = self.peer(b, 2525)
        closer = b.peer_popen(["/usr/bin/python3", os.path.join(PEER_DIR, "closing_peer.py"), SERVER, "2526"],
                              stdout=subprocess.PIPE, text=True)
        self.addCleanup(closer.wait, 10)
        self.assertEqual("ready", closer.stdout.readline().strip())
        # No user id towards a server that offers AUTH: fails after EHLO.
        k.order(CALL_IDS[1], 0xAD, order_ad(21, BASE + PORT_2525))
        # The server closes during DATA: the mail fails, the board goes on.
        k.order(CALL_IDS[2], 0xAD, order_ad(22, BASE + ie(0x18, [0x09, 0xDE])))
        # Both have left the queue: the next mail goes out.
        k.order(CALL_IDS[3], 0xAD, order_ad(23, BASE + LOGIN + PORT_2525))
        self.assertEqual("closed", closer.stdout.readline().strip())
        # The first mail here is the one with its user id: the one without
        # never goes out.
        mails = p.wait(1)
        self.assertEqual(["box200", "secret"], mails[0][0]["login"])
        self.assertIn(b"\r\nSubject: Tovra Msg: From 119 To 200\r\n", mails[0][1])
        self.assertEqual([], b.ends())
        # Still registered and mailing: one more order goes out, and nothing
        # came before it.
        k.order(CALL_IDS[0], 0xAD, order_ad(21, BASE + LOGIN + PORT_2525))
        mails = p.wait(2)
        self.assertEqual(2, len(mails))
        self.assertEqual(["box200", "secret"], mails[1][0]["login"])
        self.assertEqual([], b.ends())
        closer.stdout.close()

    def test_range_deletion_leaves_its_last_station(self):
        b, k = self.start()
        for n, station in ((31, "200"), (32, "201"), (33, "202"), (34, "199"), (35, "300")):
            mailbench.write_msg(self.root, n, station, b"\x7f" * 1000, preamble=b"\x55" * 10)
        # Stations 200 to 202, then (the next deletion, which runs after it)
        # 300 to 301.
        k.order(CALL_IDS[0], 0xB1, ie(21, [0, 200]) + ie(22, [0, 202]))
        k.order(CALL_IDS[0], 0xB1, ie(21, [1, 44]) + ie(22, [1, 45]))
        deadline = time.monotonic() + 10
        while mailbench.exists(self.root, 35) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(mailbench.exists(self.root, 35))
        self.assertFalse(mailbench.exists(self.root, 31))
        self.assertFalse(mailbench.exists(self.root, 31, "pre"))
        self.assertFalse(mailbench.exists(self.root, 32))
        self.assertTrue(mailbench.exists(self.root, 33))
        self.assertTrue(mailbench.exists(self.root, 34))


if __name__ == "__main__":
    vmbench.run_tests()
