"""LLDP peers on the peers' end of the board's eth0 (kest0): Debian's lldpd
with its own control socket, configuration and chroot, asked with lldpcli,
and tshark decoding the board's frames.

    peer = LldpPeer(config=["configure med policy ..."], med_class=4).start(bench)
    peer.neighbor()            # lldpcli's key/value view of the board, a dict
    cap = Capture(vmbench.BOARD_MAC)           # tshark on kest0, the board's LLDPDUs
    Bench(BUILD, before_board=[cap.command()])  # both may start before the board
    cap.frames(1, timeout=10)  # tshark -V -x text of each frame

lldpd drops its privileges to the user _lldpd, whose ids the bench's user
namespace does not map: it runs in a mount namespace of its own where that
user is root, with setgroups() made a no-op (the bench may not call it), and
with a /run of its own that holds its chroot and pid file.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

import vmbench

SHIM_C = b"""#include <grp.h>
int setgroups(size_t n, const gid_t *g) { (void)n; (void)g; return 0; }
"""

PEER_IF = "kest0"


def tool(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or name


def have_lldpd():
    return os.access(tool("lldpd"), os.X_OK) and os.access(tool("lldpcli"), os.X_OK)


def have_tshark():
    return os.access(tool("tshark"), os.X_OK)


class LldpPeer:
    """One lldpd on kest0. Started beside a running bench:

        peer = LldpPeer(config=[...], med_class=4).start(bench)

    or, to see the board's first LLDPDU, before the board:

        peer = LldpPeer(...)
        with Bench(BUILD, before_board=[peer.command()]) as b:
            peer.attach(b)

    close() ends it (the bench's end does too)."""

    def __init__(self, config=(), med_class=None, args=()):
        self.bench = None
        self.proc = None
        self.dir = tempfile.mkdtemp(prefix="vmb-lldpd-")
        d = self.dir
        with open(os.path.join(d, "shim.c"), "wb") as f:
            f.write(SHIM_C)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(d, "shim.so"),
                        os.path.join(d, "shim.c")], check=True)
        # The host's _lldpd entry (if any) gives way to one mapped to root.
        own = {"passwd": "_lldpd:x:0:0::/run/lldpd:/usr/sbin/nologin\n", "group": "_lldpd:x:0:\n"}
        for name, entry in own.items():
            with open("/etc/" + name) as f, open(os.path.join(d, name), "w") as out:
                for line in f:
                    if not line.startswith("_lldpd:"):
                        out.write(line if line.endswith("\n") else line + "\n")
                out.write(entry)
        # The installed lldpcli is set-user-id to _lldpd; a plain copy runs here.
        self.cli_path = os.path.join(d, "lldpcli")
        shutil.copy(tool("lldpcli"), self.cli_path)
        os.chmod(self.cli_path, 0o755)
        self.sock = os.path.join(d, "lldpd.sock")
        self.pidfile = os.path.join(d, "lldpd.pid")
        conf = os.path.join(d, "lldpd.conf")
        with open(conf, "w") as f:
            f.write("configure system interface pattern %s\n" % PEER_IF)
            f.write("configure lldp tx-interval 1\n")
            for line in config:
                f.write(line + "\n")
        self.argv = [tool("lldpd"), "-d", "-u", self.sock, "-L", self.cli_path, "-O", conf,
                     "-I", PEER_IF, "-S", "bench peer"]
        if med_class is not None:
            self.argv += ["-M", str(med_class)]
        self.argv += list(args)

    def _script(self):
        """The script that runs lldpd in its own mount namespace (written once)."""
        d = self.dir
        path = os.path.join(d, "run-lldpd.sh")
        with open(path, "w") as f:
            # lldpd keeps its pid file in /run and chroots into /run/lldpd,
            # which only a started service makes: both on a /run of its own.
            f.write("mount --bind %s/passwd /etc/passwd && mount --bind %s/group /etc/group && "
                    "mount -t tmpfs none /run && mkdir /run/lldpd || exit 1\n" % (d, d))
            f.write("echo $$ > %s\n" % self.pidfile)
            f.write("LD_PRELOAD=%s/shim.so exec %s\n" % (d, " ".join("'%s'" % a for a in self.argv)))
        return path

    def command(self):
        """Shell command that starts lldpd in the background and returns once it listens."""
        log = os.path.join(self.dir, "lldpd.log")
        return ("%s --mount /bin/sh %s >%s 2>&1 </dev/null & "
                "for i in $(seq 200); do [ -S %s ] && exit 0; sleep 0.05; done; exit 1"
                % (tool("unshare"), self._script(), log, self.sock))

    def attach(self, bench):
        self.bench = bench
        if not os.path.exists(self.sock):
            raise AssertionError("lldpd did not start:\n" + self.log_text())
        return self

    def start(self, bench):
        self.bench = bench
        self.log = open(os.path.join(self.dir, "lldpd.log"), "w")
        self.proc = bench.peer_popen([tool("unshare"), "--mount", "/bin/sh", self._script()],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        deadline = vmbench.Deadline(bench, 10)
        while not os.path.exists(self.sock):
            if self.proc.poll() is not None or deadline.left() <= 0:
                text = self.log_text()
                self.close()   # the caller gets no peer to close
                raise AssertionError("lldpd did not start:\n" + text)
            time.sleep(0.05)
        return self

    def log_text(self):
        try:
            with open(os.path.join(self.dir, "lldpd.log")) as f:
                return f.read()
        except OSError:
            return ""

    def cli(self, *words):
        r = self.bench.peer_run([self.cli_path, "-u", self.sock] + list(words), timeout=20)
        return r.stdout

    def neighbor(self):
        """The neighbour on kest0 as lldpcli's key/value lines (a dict; {} when none)."""
        out = {}
        for line in self.cli("-f", "keyvalue", "show", "neighbors", "details").splitlines():
            k, sep, v = line.partition("=")
            if sep:
                out[k] = v
        return out

    def sent(self):
        """How many LLDPDUs lldpd has sent on kest0."""
        for line in self.cli("-f", "keyvalue", "show", "statistics").splitlines():
            k, sep, v = line.partition("=")
            if sep and k.endswith(".tx.tx"):
                return int(v)
        return 0

    def wait_neighbor(self, pred=lambda n: bool(n), timeout=20):
        deadline = vmbench.Deadline(self.bench, timeout)
        while True:
            n = self.neighbor()
            if pred(n):
                return n
            if deadline.left() <= 0:
                raise AssertionError("lldpd's neighbour: %r\n--- lldpd ---\n%s" % (n, self.log_text()))
            time.sleep(0.3)

    def stop(self):
        """Ends lldpd (it sends no further frame)."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        elif self.bench is not None and os.path.exists(self.pidfile):
            with open(self.pidfile) as f:
                pid = f.read().strip()
            self.bench.peer_run(["kill", "-KILL", pid])
            deadline = time.monotonic() + 5
            while self.bench.peer_run(["kill", "-0", pid]).returncode == 0 and time.monotonic() < deadline:
                time.sleep(0.05)

    def close(self):
        if self.bench is not None and self.bench.box is not None:
            self.stop()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Capture:
    """tshark on kest0 for frames from the board's MAC with ethertype 0x88CC,
    each decoded with -V and dumped with -x. Started before the board (its
    first LLDPDU leaves at once):

        cap = Capture(vmbench.BOARD_MAC)
        with Bench(BUILD, before_board=[cap.command()]) as b: ...
    """

    def __init__(self, board_mac):
        self.dir = tempfile.mkdtemp(prefix="vmb-tshark-")
        self.mac = board_mac

    def command(self):
        """The shell command that starts the capture and returns once it captures."""
        out, err = os.path.join(self.dir, "tshark.txt"), os.path.join(self.dir, "tshark.err")
        filt = "ether proto 0x88cc and ether src %s" % self.mac
        # Its capture file goes under TMPDIR: into the directory close() removes.
        return ("HOME=%s TMPDIR=%s %s -l -n -i %s -f '%s' -V -x >%s 2>%s </dev/null & "
                "for i in $(seq 300); do grep -q Capturing %s && exit 0; sleep 0.05; done; exit 1"
                % (self.dir, self.dir, tool("tshark"), PEER_IF, filt, out, err, err))

    def _read(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def frames(self, count=None, timeout=0, bench=None):
        """The decoded frames so far (with their arrival in seconds since the
        first), waiting until count of them are there; with the bench given,
        the timeout moves on by the CPU the board was denied (vmbench.Deadline)."""
        deadline = vmbench.Deadline(bench, timeout)
        while True:
            text = self._read("tshark.txt")
            blocks = [b for b in re.split(r"(?m)^(?=Frame \d+:)", text) if b.startswith("Frame ")]
            # The last block is whole once its hex dump ends with a blank line.
            if blocks and not re.search(r"\n[0-9a-f]{4}  .*\n\n", blocks[-1]):
                blocks.pop()
            if count is None or len(blocks) >= count or deadline.left() <= 0:
                return blocks
            time.sleep(0.1)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def frame_time(block):
    """Seconds since the first frame of the capture."""
    m = re.search(r"Time since reference or first frame: ([0-9.]+) seconds", block)
    return float(m.group(1)) if m else None


def frame_bytes(block):
    """The frame's bytes from tshark's hex dump (-x) of one block."""
    data = bytearray()
    for line in block.splitlines():
        m = re.match(r"^([0-9a-f]{4})  ((?:[0-9a-f]{2} ){1,16})", line)
        if m:
            data += bytes.fromhex(m.group(2).replace(" ", ""))
    return bytes(data)
