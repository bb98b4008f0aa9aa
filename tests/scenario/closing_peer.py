"""An SMTP peer that takes a mail up to DATA and closes the connection
after the first bytes of the data; one session, then it ends."""

import socket
import sys

host, port = sys.argv[1], int(sys.argv[2])
ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind((host, port))
ls.listen(1)
print("ready", flush=True)
c, _ = ls.accept()
c.sendall(b"220 closer\r\n")
buf = b""
while True:
    d = c.recv(4096)
    if not d:
        sys.exit(0)
    buf += d
    while b"\r\n" in buf:
        line, buf = buf.split(b"\r\n", 1)
        verb = line.split(b" ")[0].upper()
        if verb == b"DATA":
            c.sendall(b"354 go\r\n")
            got = len(buf)
            while got < 2000:
                d = c.recv(4096)
                if not d:
                    break
                got += len(d)
            c.close()
            print("closed", flush=True)
            sys.exit(0)
        c.sendall(b"250 ok\r\n")
