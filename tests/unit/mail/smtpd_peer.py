"""A mail server for the mail tests: aiosmtpd on HOST:PORT, plain,
with TLS from the first byte (--implicit) or STARTTLS (--starttls), with
authentication by one test user (offered without TLS too with
--plain-auth), or limited to TLS 1.0 (--tls10). Every
mail it takes is written to OUT as mail-N.eml (the data as received) and
mail-N.json (envelope, login). Prints "ready" once it listens; ends when its
standard input closes."""

import argparse
import json
import os
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

ap = argparse.ArgumentParser()
ap.add_argument("--host", default="127.0.0.1")
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--out", required=True)
ap.add_argument("--cert")
ap.add_argument("--key")
ap.add_argument("--implicit", action="store_true")
ap.add_argument("--starttls", action="store_true")
ap.add_argument("--tls10", action="store_true")
ap.add_argument("--user")
ap.add_argument("--password")
ap.add_argument("--plain-auth", action="store_true", help="offer AUTH without TLS")
a = ap.parse_args()


# The mechanism of the last successful AUTH.
mechanisms = []


class Keeper:
    def __init__(self):
        self.n = 0

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        base = os.path.join(a.out, "mail-%d" % self.n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        login = None
        if session.auth_data is not None and isinstance(session.auth_data, LoginPassword):
            login = [session.auth_data.login.decode("latin-1"), session.auth_data.password.decode("latin-1")]
        # The envelope names a mail as taken: readers poll for it, so it
        # appears whole (written aside, then renamed), after the mail itself.
        with open(base + ".json.part", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "helo": session.host_name, "login": login,
                       "mechanism": mechanisms[-1] if mechanisms else None,
                       "tls": server.transport.get_extra_info("ssl_object") is not None,
                   "at": time.time()}, f)
        os.replace(base + ".json.part", base + ".json")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, data):
    ok = (isinstance(data, LoginPassword) and data.login.decode("latin-1") == a.user
          and data.password.decode("latin-1") == a.password)
    if ok:
        mechanisms.append(mechanism)
    return AuthResult(success=ok, auth_data=data if ok else None)


ctx = None
if a.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    if a.tls10:
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1
        ctx.set_ciphers("AES128-SHA:@SECLEVEL=0")

kw = {}
if a.user:
    kw.update(authenticator=authenticator, auth_required=True)
if a.plain_auth:
    kw.update(auth_require_tls=False)
if a.starttls:
    kw.update(tls_context=ctx, require_starttls=True)
c = Controller(Keeper(), hostname=a.host, port=a.port,
               ssl_context=ctx if a.implicit else None, **kw)
c.start()
print("ready", flush=True)
sys.stdin.read()
c.stop()
