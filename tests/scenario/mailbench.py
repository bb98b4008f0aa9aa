"""Mail on the bench: a board root with chosen settings, message files and
test certificates, and mail servers (aiosmtpd) in the peers' namespace,
each checked by swaks before the board uses it."""

import json
import os
import shutil
import subprocess

import vmbench

PEER = os.path.join(os.environ.get("VMB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                    "tests", "unit", "mail", "smtpd_peer.py")


def store_root(settings, prefix="vmbench-mail-"):
    """A board root whose configuration holds only the given settings."""
    root = vmbench.store_root(settings, prefix=prefix)
    for d in ("mnt/nand1/msg", "mnt/nand2", "certs", "peer", "tmp"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    # The volumes are directories here, not mounts: the marker of a board
    # with one flash keeps the board from removing them at start.
    open(os.path.join(root, "tmp", "new_nand"), "w").close()
    return root


def usr_header(callee, preamble="empty", flag=0):
    h = bytearray(132)
    c = callee.encode()[:6]
    h[0:len(c)] = c
    p = preamble.encode()[:40]
    h[44:44 + len(p)] = p
    h[131] = flag
    return bytes(h)


def write_msg(root, num, callee, voice, preamble=None, flag=0, volume="mnt/nand1/msg"):
    """User message num of station callee; with preamble bytes, its own
    preamble file beside it."""
    pre_path = "empty"
    if preamble is not None:
        pre_path = "/%s/%d.pre" % (volume, num)
        with open(os.path.join(root, volume, "%d.pre" % num), "wb") as f:
            f.write(preamble)
    with open(os.path.join(root, volume, "%d.usr" % num), "wb") as f:
        f.write(usr_header(callee, pre_path, flag) + voice)


def exists(root, num, ext="usr", volume="mnt/nand1/msg"):
    return os.path.exists(os.path.join(root, volume, "%d.%s" % (num, ext)))


def make_certs(root, ip):
    """A test authority and a server certificate for ip, in root/certs."""
    d = os.path.join(root, "certs")
    q = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
                    "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=benchca"], **q)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/peer.key",
                    "-out", d + "/peer.csr", "-subj", "/CN=peer"], **q)
    with open(d + "/ext", "w") as f:
        f.write("subjectAltName=IP:%s\n" % ip)
    subprocess.run(["openssl", "x509", "-req", "-in", d + "/peer.csr", "-CA", d + "/ca.pem", "-CAkey",
                    d + "/ca.key", "-CAcreateserial", "-days", "2", "-out", d + "/peer.pem", "-extfile",
                    d + "/ext"], **q)
    return d


class Smtpd(vmbench.Peer):
    """aiosmtpd on host:port in the peers' namespace; mails land in out."""

    def __init__(self, bench, host, port, out, args=(), check=True):
        os.makedirs(out, exist_ok=True)
        self.out = out
        super().__init__(bench, ["/usr/bin/python3", "-W", "ignore", PEER, "--host", host, "--port", str(port),
                                 "--out", out] + list(args))
        if not check:
            return
        swaks = ["swaks", "-s", host, "-p", str(port), "--to", "check@bench.test", "--from", "check@bench.test",
                 "--quit-after", "RCPT"]
        if "--starttls" in args:
            swaks.append("--tls")
        r = bench.peer_run(swaks)
        assert r.returncode == 0, r.stdout + r.stderr

    def mails(self):
        """(envelope, raw mail) of every mail taken so far, in arrival order."""
        out = []
        n = 1
        while os.path.exists(os.path.join(self.out, "mail-%d.json" % n)):
            with open(os.path.join(self.out, "mail-%d.json" % n)) as f:
                env = json.load(f)
            with open(os.path.join(self.out, "mail-%d.eml" % n), "rb") as f:
                out.append((env, f.read()))
            n += 1
        return out

    def wait(self, count, timeout=30):
        """The mails once count have come; the deadline moves on by the
        board's wait for a CPU."""
        def enough():
            m = self.mails()
            return m if len(m) >= count else None

        m = vmbench.wait_until(self.bench, enough, timeout)
        if m:
            return m
        raise AssertionError("%d mail(s) at %s, %d wanted" % (len(self.mails()), self.out, count))


def ie(i, value):
    return [i, len(value)] + list(value)


def order_ad(num, ies):
    """Elements of order 0xAD: one unread byte, the message number, the IEs."""
    return [0, num >> 8, num & 0xFF] + ies


def cleanup(root):
    shutil.rmtree(root, ignore_errors=True)
