#!/usr/bin/python3
"""Gives the peers' end of a veth pair a receive thread of its own:

    threaded_rx.py IFACE

Without it the kernel delivers a datagram that the board sends through a
veth pair (and on through the bench's bridge into the peer's socket, the
peer woken) on the sending thread, and charges that work to the board's
CPU time; on the board that work is the receiving machine's. With GRO (and
UDP GRO forwarding, so that datagrams of a TSO-capable sender qualify) the
veth end takes its frames through NAPI, and threaded NAPI runs that in a
kernel thread of its own. Run in the peers' namespaces (the box); the
interface must be up. Prints "threaded" when done; exits 1 with the reason
when the kernel refuses. Standard library only."""

import ctypes
import fcntl
import os
import socket
import struct
import subprocess
import sys

SIOCETHTOOL = 0x8946
ETHTOOL_GSTRINGS = 0x1B
ETHTOOL_GSSET_INFO = 0x37
ETHTOOL_SFEATURES = 0x3B
ETH_SS_FEATURES = 4
ETH_GSTRING_LEN = 32
FEATURES = ("rx-gro", "rx-udp-gro-forwarding")
SYSFS = "/run/vmb-sysfs"   # the box's /run is its own


def ethtool(iface, request):
    """One SIOCETHTOOL call; the kernel's answer in place of the request."""
    buf = ctypes.create_string_buffer(request, len(request))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        fcntl.ioctl(s, SIOCETHTOOL, struct.pack("16sP", iface.encode(), ctypes.addressof(buf)))
    return buf.raw


def feature_names(iface):
    r = ethtool(iface, struct.pack("IIQI", ETHTOOL_GSSET_INFO, 0, 1 << ETH_SS_FEATURES, 0))
    n = struct.unpack_from("I", r, 16)[0]
    r = ethtool(iface, struct.pack("III", ETHTOOL_GSTRINGS, ETH_SS_FEATURES, n) + bytes(ETH_GSTRING_LEN * n))
    return [r[12 + ETH_GSTRING_LEN * i:12 + ETH_GSTRING_LEN * (i + 1)].split(b"\0")[0].decode()
            for i in range(n)]


def switch_on(iface, wanted):
    names = feature_names(iface)
    words = (len(names) + 31) // 32
    blocks = [[0, 0] for _ in range(words)]
    for name in wanted:
        i = names.index(name)
        blocks[i // 32][0] |= 1 << (i % 32)   # valid
        blocks[i // 32][1] |= 1 << (i % 32)   # requested
    ethtool(iface, struct.pack("II", ETHTOOL_SFEATURES, words) + b"".join(struct.pack("II", *b) for b in blocks))


def main():
    iface = sys.argv[1]
    try:
        switch_on(iface, FEATURES)
        os.makedirs(SYSFS, exist_ok=True)
        if not os.path.ismount(SYSFS):
            subprocess.run(["mount", "-n", "-t", "sysfs", "sysfs", SYSFS], check=True, capture_output=True)
        path = os.path.join(SYSFS, "class", "net", iface, "threaded")
        with open(path, "w") as f:
            f.write("1")
        with open(path) as f:
            if f.read().strip() != "1":
                raise OSError("threaded NAPI stays off")
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print("threaded_rx: %s: %s" % (iface, e))
        return 1
    print("threaded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
