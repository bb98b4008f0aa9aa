"""Helpers of the upgrade-download scenario tests: a registered board with
shortened waits, the call server's upgrade order written from its element
list, the peers (the block-CRC TFTP server, the FTP server) and the packs
they serve."""

import json
import os
import socket
import subprocess
import time

import kalipbench
import packwriter as pw
import vmbench
from kalipbench import CALL_IDS, Kest
from kalipcodes import (KLP_ORD_UPGRADE, KLP_UPGR_IE_FILENAME, KLP_UPGR_IE_METHOD, KLP_UPGR_IE_MODE,
                        KLP_UPGR_IE_SERVER)

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers")
MAC = bytes(int(x, 16) for x in vmbench.BOARD_MAC.split(":"))
# Waits the bench may shorten: the TFTP poll unit (1 ms: a 3 s block wait)
# and the pauses between attempts.
FAST = {"VMB_TFTP_POLL_MS": "1", "VMB_TFTP_RETRY_S": "1", "VMB_FTP_RETRY_S": "1"}


def upgrade_order(server, name, mode, method):
    """The upgrade order's elements: server address, file name, mode (1
    FIXED or PASV), method (1 TFTP, 2 FTP)."""
    ies = [KLP_UPGR_IE_SERVER, 4] + list(socket.inet_aton(server))
    if name is not None:
        ies += [KLP_UPGR_IE_FILENAME, len(name)] + list(name)
    return ies + [KLP_UPGR_IE_MODE, 1, mode, KLP_UPGR_IE_METHOD, 1, method]


def image_pack(size):
    image = bytes((i * 131 + i // 977) & 0xFF for i in range(size))
    return image, pw.pack([pw.entry(5, image)])


def start(test, env=None, root=None):
    """A board registered with sim-kest; returns (bench, kest)."""
    b = vmbench.Bench(vmbench.build_arg(), env=dict(FAST, **(env or {})), root=root)
    b.start()
    test.addCleanup(b.stop)
    if b.sim("sim-kest") is None:
        test.skipTest("no sim-kest in this build")
    k = Kest(b)
    test.addCleanup(k.close)
    kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0)
    return b, k


def order(k, server, name, mode, method):
    k.order(CALL_IDS[0], KLP_ORD_UPGRADE, upgrade_order(server, name, mode, method))


def web_upload(test, b, data, name="ab72Kx.rom"):
    """A pack uploaded on the management page with curl; the answer page."""
    import webclient
    path = os.path.join(b.root, "upload-" + name)
    with open(path, "wb") as f:
        f.write(data)
    test.addCleanup(os.remove, path)
    r = webclient.curl(b, ["-F", "ORZPT_UPLOAD=0", "-F", "uploadfile=@%s;filename=%s" % (path, name),
                           "http://%s/upload.htm" % vmbench.BOARD_ADDR])
    return r.stdout


def reset_reasons(b):
    s = vmbench.settings(b)
    return [v for key, v in sorted(s.items()) if key.startswith("RESET_") and key != "RESET_CNT"]


def file(b, path):
    with open(b.file(path), "rb") as f:
        return f.read()


class Peer:
    """A peer program in the peers' namespace that prints "ready", logs one
    JSON object a line and ends when its standard input closes."""

    def __init__(self, bench, argv, log):
        self.log = log
        self.p = bench.peer_popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.p.stdout.readline()
        assert line.startswith("ready"), line

    def entries(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def wait(self, pred, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = [e for e in self.entries() if pred(e)]
            if got:
                return got
            time.sleep(0.1)
        raise AssertionError("no %s; log %s" % (what, self.entries()[-20:]))

    def close(self):
        try:
            self.p.stdin.close()
            self.p.wait(5)
        except Exception:
            self.p.kill()
            self.p.wait()
        self.p.stdout.close()


def crc_tftpd(test, bench, tmp, data, args=(), host=vmbench.KEST_ADDR):
    path = os.path.join(tmp, "served.rom")
    with open(path, "wb") as f:
        f.write(data)
    log = os.path.join(tmp, "tftp.log")
    p = Peer(bench, ["/usr/bin/python3", os.path.join(PEERS, "crctftpd.py"), "--host", host,
                     "--file", path, "--log", log] + list(args), log)
    test.addCleanup(p.close)
    return p
