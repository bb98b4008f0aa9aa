"""The call server's TFTP server with a CRC-32 per data block, for the
upgrade tests: serves FILE to every read request (RFC 1350 lock-step, 512
data bytes a block, each data packet opcode 3, block, CRC-32 of the data,
data), from a port of its own per request. Logs (LOG, one JSON object a
line) every packet it gets, on either socket, the upgrade-done packets
too. Prints "ready" once it listens; ends when its standard input closes.

Script, by session (1 = the first request):
  --bad-crc N      block N goes out first with a wrong CRC, then right
  --duplicate N    block N-1 goes out again just before block N
  --early N        block N+1 goes out before block N
  --stranger N     before block N, a block N with other data from another
                   port of this host
  --silent S:N     session S sends nothing after block N
  --error1         every request is answered with ERROR 1
  --block-delay MS every block waits MS milliseconds before it goes out

The CRC is worked out here bit by bit (polynomial 0x04C11DB7, MSB first,
initial 0, no final inversion; "abc" gives 0x2C17398C)."""

import argparse
import json
import select
import socket
import struct
import sys
import threading
import time

ap = argparse.ArgumentParser()
ap.add_argument("--host", required=True)
ap.add_argument("--port", type=int, default=69)
ap.add_argument("--file", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--bad-crc", type=int, default=0)
ap.add_argument("--duplicate", type=int, default=0)
ap.add_argument("--early", type=int, default=0)
ap.add_argument("--stranger", type=int, default=0)
ap.add_argument("--silent", default="")
ap.add_argument("--error1", action="store_true")
ap.add_argument("--block-delay", type=int, default=0)
a = ap.parse_args()

lock = threading.Lock()


def log(entry):
    with lock, open(a.log, "a") as f:
        f.write(json.dumps(entry) + "\n")


def crc32_bitwise(data):
    c = 0
    for b in data:
        c ^= b << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c


# Byte at a time for large packs, its table made by the bit-wise form.
TABLE = [crc32_bitwise(bytes([i])) for i in range(256)]


def crc32(data):
    c = 0
    for b in data:
        c = ((c << 8) & 0xFFFFFFFF) ^ TABLE[(c >> 24) ^ b]
    return c


assert crc32_bitwise(b"abc") == 0x2C17398C
assert crc32(b"abc") == 0x2C17398C


def data_packet(block, data, good=True):
    c = crc32(data) ^ (0 if good else 0x1)
    return struct.pack(">HHI", 3, block & 0xFFFF, c) + data


with open(a.file, "rb") as f:
    content = f.read()
silent = {}
if a.silent:
    s, n = a.silent.split(":")
    silent[int(s)] = int(n)


def record(sock_name, data, frm):
    log({"sock": sock_name, "from": "%s:%d" % frm, "hex": data.hex()})


def serve(session, client):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((a.host, 0))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((a.host, 0))
    # A file of whole blocks ends with an empty one.
    blocks = [content[i:i + 512] for i in range(0, len(content) + 1, 512)]
    block = 1
    while block <= len(blocks):
        data = blocks[block - 1]
        if silent.get(session) is not None and block > silent[session]:
            break
        if session == 1 and block == a.stranger:
            other.sendto(data_packet(block, b"\xEE" * len(data)), client)
        if session == 1 and block == a.duplicate and block > 1:
            s.sendto(data_packet(block - 1, blocks[block - 2]), client)
        if session == 1 and block == a.early and block < len(blocks):
            s.sendto(data_packet(block + 1, blocks[block]), client)
        if session == 1 and block == a.bad_crc:
            s.sendto(data_packet(block, data, good=False), client)
        if a.block_delay:
            time.sleep(a.block_delay / 1000.0)
        acked = False
        for _ in range(10):
            s.sendto(data_packet(block, data), client)
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline and not acked:
                r, _, _ = select.select([s], [], [], max(0.0, deadline - time.monotonic()))
                if not r:
                    break
                pkt, frm = s.recvfrom(2048)
                record("session", pkt, frm)
                if len(pkt) >= 4 and struct.unpack(">HH", pkt[:4]) == (4, block & 0xFFFF):
                    acked = True
            if acked:
                break
        if not acked:
            break
        block += 1
    # The upgrade-done packets arrive here after the install.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        r, _, _ = select.select([s, other], [], [], 0.5)
        for sock in r:
            pkt, frm = sock.recvfrom(2048)
            record("session" if sock is s else "other", pkt, frm)
    s.close()
    other.close()


main = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
main.bind((a.host, a.port))
print("ready", flush=True)
sessions = 0


def listen():
    global sessions
    while True:
        pkt, frm = main.recvfrom(2048)
        record("main", pkt, frm)
        if len(pkt) < 4 or struct.unpack(">H", pkt[:2])[0] != 1:
            continue
        sessions += 1
        if a.error1:
            main.sendto(b"\x00\x05\x00\x01File not found\x00", frm)
            continue
        threading.Thread(target=serve, args=(sessions, frm), daemon=True).start()


threading.Thread(target=listen, daemon=True).start()
sys.stdin.read()
