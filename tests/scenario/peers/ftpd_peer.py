"""The peer message server of the transfer tests: pyftpdlib on HOST:PORT
with one user ("user <mac>" and the board's password), files stored in
DIR, a script of replies, and a log (LOG, one JSON object a line) of every
command received (with its argument, QUIT's included), every reply sent
and every data connection accepted. Prints "ready" once it listens; ends
when its standard input closes.

Script: --reply CMD=TEXT answers CMD with TEXT instead of serving it;
--after-data N=TEXT replaces the reply to the N-th finished upload;
--silent-after CMD answers nothing from CMD on; --close-after CMD closes
the control connection when CMD comes; --long-login makes the 230 reply
multi-line."""

import argparse
import json
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--host", required=True)
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--dir", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--user", required=True)
ap.add_argument("--password", required=True)
ap.add_argument("--reply", action="append", default=[])
ap.add_argument("--after-data", action="append", default=[])
ap.add_argument("--silent-after")
ap.add_argument("--close-after")
ap.add_argument("--long-login", action="store_true")
a = ap.parse_args()
logging.basicConfig(level=logging.CRITICAL)

REPLIES = dict(r.split("=", 1) for r in a.reply)
AFTER = {int(k): v for k, v in (r.split("=", 1) for r in a.after_data)}
lock = threading.Lock()


def log(entry):
    with lock, open(a.log, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Peer(FTPHandler):
    silent = False
    uploads = 0

    def pre_process_command(self, line, cmd, arg):
        log({"cmd": cmd, "arg": arg})
        if self.silent or cmd == a.silent_after:
            self.silent = True
            return
        if cmd == a.close_after:
            self.close()
            return
        if cmd in REPLIES:
            self.respond(REPLIES[cmd])
            return
        super().pre_process_command(line, cmd, arg)

    def respond(self, resp, logfun=None):
        if resp.startswith("226"):
            Peer.uploads += 1
            resp = AFTER.get(Peer.uploads, resp)
        log({"reply": resp})
        super().respond(resp)

    def push(self, data):
        if data.startswith("230-"):
            log({"reply": data.rstrip("\r\n")})
        super().push(data)

    def _on_dtp_connection(self):
        log({"ev": "dataconn"})
        super()._on_dtp_connection()


auth = DummyAuthorizer()
login = "Welcome, " + "board " * 20 if a.long_login else "Login successful."
auth.add_user(a.user, a.password, a.dir, perm="elradfmw", msg_login=login)
Peer.authorizer = auth
Peer.passive_ports = range(30000, 30100)
server = FTPServer((a.host, a.port), Peer)
threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True).start()
print("ready", flush=True)
sys.stdin.read()
server.close_all()
