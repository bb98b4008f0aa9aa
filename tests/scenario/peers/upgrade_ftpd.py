"""The FTP server of the upgrade tests: pyftpdlib on HOST:PORT with one user
("user <mac>" and the board's password) whose home DIR holds the pack
"72K". Logs (LOG, one JSON object a line) every command with its argument
(QUIT's included), every reply, the first 12 bytes of each passive data
connection ("mac") and what became of a stranger's connection. Prints
"ready" once it listens; ends when its standard input closes.

--stock150     the 150 (or 125) reply as pyftpdlib words it; otherwise its
               second word is the size of the file
--masquerade A the 227 reply names address A
--stranger A   on PORT, first a connection from address A to the board's
               data port; logs "closed" or "refused" for it
--rate K       data sent at K KiB/s at most"""

import argparse
import json
import logging
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, PassiveDTP, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--host", required=True)
ap.add_argument("--port", type=int, default=21)
ap.add_argument("--dir", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--user", required=True)
ap.add_argument("--password", required=True)
ap.add_argument("--stock150", action="store_true")
ap.add_argument("--masquerade")
ap.add_argument("--stranger")
ap.add_argument("--rate", type=int, default=0)
a = ap.parse_args()
logging.basicConfig(level=logging.CRITICAL)
lock = threading.Lock()


def log(entry):
    with lock, open(a.log, "a") as f:
        f.write(json.dumps(entry) + "\n")


class MacFirstDTP(PassiveDTP):
    """In passive mode the board's MAC comes first on the data connection."""

    def handle_accepted(self, sock, addr):
        sock.settimeout(5)
        got = b""
        try:
            while len(got) < 12:
                chunk = sock.recv(12 - len(got))
                if not chunk:
                    break
                got += chunk
        except OSError:
            pass
        sock.setblocking(False)
        log({"mac": got.decode(errors="replace"), "from": addr[0]})
        super().handle_accepted(sock, addr)


def knock(host, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((a.stranger, 0))
    s.settimeout(5)
    try:
        s.connect((host, port))
    except OSError:
        log({"stranger": "refused"})
        s.close()
        return

    def wait():
        try:
            data = s.recv(1)
            log({"stranger": "closed" if not data else "data"})
        except ConnectionResetError:
            log({"stranger": "closed"})
        except OSError as e:
            log({"stranger": "error %s" % e})
        s.close()
    threading.Thread(target=wait, daemon=True).start()


class Upgrade(FTPHandler):
    passive_dtp = MacFirstDTP
    size = None

    def pre_process_command(self, line, cmd, arg):
        log({"cmd": cmd, "arg": arg})
        super().pre_process_command(line, cmd, arg)

    def ftp_PORT(self, line):
        if a.stranger:
            parts = [int(x) for x in line.split(",")]
            knock(".".join(map(str, parts[:4])), parts[4] * 256 + parts[5])
        return super().ftp_PORT(line)

    def ftp_RETR(self, file):
        try:
            self.size = os.path.getsize(file)
        except OSError:
            self.size = None
        return super().ftp_RETR(file)

    def respond(self, resp, logfun=None):
        if resp[:4] in ("150 ", "125 ") and not a.stock150 and self.size is not None:
            resp = "%s %d bytes follow" % (resp[:3], self.size)
        log({"reply": resp})
        super().respond(resp)


auth = DummyAuthorizer()
auth.add_user(a.user, a.password, a.dir, perm="elr")
Upgrade.authorizer = auth
Upgrade.passive_ports = range(30000, 30100)
if a.rate:
    class Slow(ThrottledDTPHandler):
        write_limit = a.rate * 1024
    Upgrade.dtp_handler = Slow
if a.masquerade:
    Upgrade.masquerade_address = a.masquerade
server = FTPServer((a.host, a.port), Upgrade)
threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True).start()
print("ready", flush=True)
sys.stdin.read()
server.close_all()
