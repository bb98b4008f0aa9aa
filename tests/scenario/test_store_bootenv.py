"""The boot environment and the configuration files survive a bench reboot:
the board takes its address from the boot environment, writes it to its
configuration store, and finds both again after the watchdog reset it."""

import os
import shutil
import struct
import tempfile
import time
import unittest

import vmbench

BUILD = vmbench.build_arg()

BOOTENV = ("bootcmd=bootmsp i\nboard_version=bench 1.0\nethaddr=02:56:4d:00:00:01\n"
           "ipaddr=10.10.10.77\ngatewayip=10.10.10.1\nnetmask=255.255.255.0\n"
           "serverip=10.10.10.2\n")


def read_store(path):
    """(generation, {name: value}) of a configuration file, or None when the
    file is not a valid store."""
    with open(path, "rb") as f:
        img = f.read()
    if len(img) != 8192:
        return None
    crc, gen = struct.unpack_from("<HH", img, 0)
    if crc != vmbench.crc16(img[2:]) or not 4 <= gen <= 65278:
        return None
    records, off = {}, 4
    while img[off] != 0:
        nl, vl = img[off], img[off + 1]
        name = img[off + 4:off + 4 + nl - 1].decode()
        value = img[off + 4 + nl:off + 4 + nl + vl - 1].decode()
        records[name] = value
        off += 4 + nl + vl
    return gen, records


def newest(root):
    stores = []
    for n in ("config1", "config2"):
        try:
            stores.append(read_store(os.path.join(root, "home", n)))
        except OSError:
            pass
    valid = [s for s in stores if s]
    return max(valid, key=lambda s: s[0]) if valid else None


def wait_store(root, key, value, timeout):
    """The newest valid configuration file once it holds key = value."""
    deadline = time.monotonic() + timeout
    while True:
        store = newest(root)
        if store and store[1].get(key) == value:
            return store
        if time.monotonic() > deadline:
            raise AssertionError("store never held %s=%s: %r" % (key, value, store))
        time.sleep(0.1)


class BootEnvAcrossReboot(unittest.TestCase):
    def test_identity_kept_across_a_watchdog_reset(self):
        self.assertEqual(vmbench.crc16(b"123456789"), 0x2189)
        root = tempfile.mkdtemp(prefix="vmb-store-")
        try:
            os.makedirs(os.path.join(root, "var", "bench"))
            with open(os.path.join(root, "var", "bench", "bootenv"), "w") as f:
                f.write(BOOTENV)
            with vmbench.Bench(BUILD, root=root, keep_root=True, sim_dsp=True) as b:
                # Start-up prints its identity before the console is up; the
                # store shows what it took.
                # The identity reaches the store over more than one commit:
                # the MAC comes with the last of them.
                wait_store(root, "IF0IPADDRESS", "10.10.10.77", 30)
                gen, keys = wait_store(root, "IF0MAC", "02:56:4d:00:00:01", 30)
                self.assertEqual(keys.get("IF0IPADDRESS"), "10.10.10.77")
                self.assertEqual(keys.get("IF0IPGATEWAY"), "10.10.10.1")
                for name in ("config1", "config2"):
                    mode = os.stat(os.path.join(root, "home", name)).st_mode & 0o777
                    self.assertEqual(mode, 0o600, name)
                b.wait_console("MsgQ_id[APP_MAIN]", timeout=30)

                boots, mark = b.boots(), b.mark()
                b.stall()
                b.wait_boot(boots + 1, timeout=40)
                b.wait_console("MsgQ_id[APP_MAIN]", timeout=30, since=mark)

            again = newest(root)
            self.assertIsNotNone(again)
            self.assertGreaterEqual(again[0], gen)
            self.assertEqual(again[1].get("IF0IPADDRESS"), "10.10.10.77")
            with open(os.path.join(root, "var", "bench", "bootenv")) as f:
                env = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            self.assertEqual(env["ipaddr"], "10.10.10.77")
            self.assertEqual(env["gatewayip"], "10.10.10.1")
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    vmbench.run_tests()
