#!/usr/bin/python3
"""The bench: runs the board program on this machine as if on its board.

The board gets a board root (a directory that stands for its file systems),
its own user, network, IPC, mount and pid namespaces, the interfaces eth0,
wan0 and eth1 (veth pairs whose other ends sit in the peers' network
namespace, where the call server and the DSP simulators run) and a pty that
stands for its serial console /dev/ttyS0.

A reboot (exit status 100) starts the board again on the same root, in
fresh network and IPC namespaces as a real restart would. When the emulated
hardware watchdog runs and its line has not changed level for the time-out
(the longest time one thread of the box waited for a processor left out), the bench
kills the board and starts it again the same way.

    bench.py [--build DIR] [--prog vmboard|vmboard-legacy] [--root DIR]
             [--web-port N] [--telnet-port N] [--pages DIR|none]

On its first run on a board root the bench installs the page set of
sim/web into the root's /home/http, as a web pack would, and leaves the
pages alone afterwards. It forwards a port of the host's loopback address to
the board's web server (port 80) and one to its TCP maintenance line (port
5003), and prints both addresses.

Ctrl-C (or Ctrl-]) ends the bench and everything it started. The console
uses Ctrl-C itself (to cancel the IP wizard and repeated commands): type
Ctrl-] c to send it one. Standard library only.
"""

import argparse
import ipaddress
import json
import mmap
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

# The network of the bench, in one place.
BOARD_ADDR = "10.10.10.246"      # eth0 when the boot environment holds none
BOARD_PREFIX = 24
GATEWAY_ADDR = "10.10.10.1"      # peers' end of eth0: the gateway ...
KEST_ADDR = "10.10.10.2"         # ... and the call server's default address
RELAY_ADDR = "16.0.0.1"          # where the DSP sends a relayed voice stream
# eth0 before the boot environment holds the board's own values (its factory values)
BOARD_MAC = "02:56:4d:00:00:01"
BOARD_GATEWAY = "10.10.10.254"
# Board interface, peers' end.
LINKS = (("eth0", "kest0"), ("wan0", "wanp0"), ("eth1", "dsp0"))
# The peers' addresses sit on a bridge that outlives the board's reboots
# (the veth pairs are made anew at every start); kest0 is its port.
LAN_BRIDGE = "lan0"

# The board's ports that the bench forwards from the host's loopback address.
WEB_PORT = 80
TELNET_PORT = 5003
HOST_WEB_PORT = 8080
HOST_TELNET_PORT = 5003
# Bench content: the pages a board's web pack would bring.
PAGES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sim", "web")
PAGES_MARK = "var/bench/pages-installed"

REBOOT_STATUS = 100
# The board's hardware watchdog: the main loop toggles its line every 5 ticks
# (50 ms and more), the console's guard every 100 ms, and a reboot pulses it
# once and then sleeps 1.4 s before restarting. The time-out is the bench's
# own: on a loaded machine those 14 sleeps of 100 ms and the exit of a
# sanitized program run late by a second and more, and a reboot must not
# turn into a watchdog reset.
WATCHDOG_TIMEOUT = 4.0
POLL_S = 0.02

ESCAPE = b"\x1d"  # Ctrl-]
CTRL_C = b"\x03"


def console_keys(data):
    """Splits typed keys into what goes to the console and whether the
    bench ends: Ctrl-C or Ctrl-] end it, Ctrl-] c types a Ctrl-C."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i:i + 1]
        if b == ESCAPE and data[i + 1:i + 2] == b"c":
            out += CTRL_C
            i += 2
            continue
        if b in (ESCAPE, CTRL_C):
            return bytes(out), True
        out += b
        i += 1
    return bytes(out), False

# Directories the board expects on its file systems.
MEM_SIZE = 0x10200000              # /dev/mem up to the end of the register window
ROOT_DIRS = ("home", "home/http", "etc", "dev", "mnt/nand1", "mnt/nand1/msg",
             "mnt/nand1/ppt", "mnt/nand2", "mnt/usb", "var/bench", "var/run", "tmp", "proc/driver")

# The GPIO state file (see board/gpio.h): 16 little-endian u32 words.
GPIO_FILE = "var/bench/gpio"
GPIO_MAGIC = 0x50474256
GPIO_LAYOUT = 1
GPIO_WORDS = 16
(G_MAGIC, G_VERSION, G_LEDS, G_WDT_ON, G_WDT_LEVEL, G_PULSES, G_WDT_MS,
 G_SVC, G_ISSUE, G_INITS, G_REQUESTS) = range(11)
LED_BITS = {"record": 1, "play": 2, "memory": 4, "status": 8}
DEFAULT_ISSUE = 1
ETH_FILE = "var/bench/ethdrv"
ETH_MAGIC = 0x48544556
ETH_LAYOUT = 1


def dsp_socket(root):
    """Where the bench DSP link meets the DSP simulator (board/bench/dsplink.cpp)."""
    return os.path.join(root, "var/run/dsplink.sock")


def control_socket(root, sim):
    """Where a simulator takes its line commands from outside the box."""
    return os.path.join(root, "var", "bench", sim + ".ctl")


def say(text):
    sys.stderr.write("bench: %s\r\n" % text)
    sys.stderr.flush()


# ---------------------------------------------------------------- board root

def make_root(root):
    """Creates the board root's directories and device links (kept when there)."""
    for d in ROOT_DIRS:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for dev in ("null", "zero", "urandom", "random"):
        link = os.path.join(root, "dev", dev)
        if not os.path.lexists(link):
            os.symlink("/dev/" + dev, link)
    # Physical memory: a sparse file that holds the processor's register
    # window (0x10000000, 2 MB) where the board has it, and the DSP's areas
    # where the bench's Ethernet driver reports them (below the window).
    mem = os.path.join(root, "dev", "mem")
    if not os.path.lexists(mem):
        with open(mem, "wb") as f:
            f.truncate(MEM_SIZE)


def install_pages(root, src):
    """Installs the page set into /home/http on the root's first run, as a
    pack would; afterwards (the mark is there) the pages are the board's."""
    mark = os.path.join(root, PAGES_MARK)
    if not src or os.path.exists(mark) or not os.path.isdir(src):
        return False
    dest = os.path.join(root, "home", "http")
    os.makedirs(dest, exist_ok=True)
    for name in sorted(os.listdir(src)):
        path = os.path.join(src, name)
        if os.path.isfile(path) and not os.path.exists(os.path.join(dest, name)):
            shutil.copyfile(path, os.path.join(dest, name))
    os.makedirs(os.path.dirname(mark), exist_ok=True)
    with open(mark, "w") as f:
        f.write(src + "\n")
    return True


def fresh_nand(root):
    """Marks the board root's NAND as freshly installed: without the mark the
    boot check takes the first volume's voice directories for an older
    kernel's and removes them, and every recording goes to the second."""
    os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
    open(os.path.join(root, "tmp", "new_nand"), "a").close()


def link_console(root, pts):
    link = os.path.join(root, "dev", "ttyS0")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(pts, link)


def power_on_devices(root, svc=None, issue=None):
    """Devices as after power-on: LEDs dark, watchdog stopped, counts 0.

    The service switch and board issue are kept unless given."""
    path = os.path.join(root, GPIO_FILE)
    old = read_words(path, GPIO_WORDS)
    keep = old if old and old[G_MAGIC] == GPIO_MAGIC else None
    words = [0] * GPIO_WORDS
    words[G_MAGIC], words[G_VERSION] = GPIO_MAGIC, GPIO_LAYOUT
    words[G_SVC] = svc if svc is not None else (keep[G_SVC] if keep else 0)
    words[G_ISSUE] = issue if issue is not None else (keep[G_ISSUE] if keep else DEFAULT_ISSUE)
    write_words(path, words)
    eth = [0] * 16
    eth[0], eth[1] = ETH_MAGIC, ETH_LAYOUT
    write_words(os.path.join(root, ETH_FILE), eth)


def read_words(path, count):
    try:
        with open(path, "rb") as f:
            data = f.read(count * 4)
    except OSError:
        return None
    if len(data) < count * 4:
        return None
    return list(struct.unpack("<%dI" % count, data))


def write_words(path, words):
    # In place, so that a mapping of a running board would see it.
    data = struct.pack("<%dI" % len(words), *words)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        os.pwrite(fd, data, 0)
    finally:
        os.close(fd)


class Gpio:
    """The bench GPIO state of a board root, read and written in place."""

    def __init__(self, root):
        self.path = os.path.join(root, GPIO_FILE)
        self._fd = None
        self._map = None

    def _mapped(self):
        if self._map is None:
            fd = os.open(self.path, os.O_RDWR)
            try:
                if os.fstat(fd).st_size < GPIO_WORDS * 4:
                    return None
                self._map = mmap.mmap(fd, GPIO_WORDS * 4)
                self._fd = fd
            except Exception:
                os.close(fd)
                raise
        return self._map

    def word(self, i):
        m = self._mapped()
        return struct.unpack_from("<I", m, i * 4)[0] if m else 0

    def set_word(self, i, v):
        m = self._mapped()
        if m:
            struct.pack_into("<I", m, i * 4, v & 0xFFFFFFFF)

    def state(self):
        """LEDs, watchdog and counts as a dict."""
        m = self._mapped()
        w = struct.unpack_from("<%dI" % GPIO_WORDS, m, 0) if m else (0,) * GPIO_WORDS
        leds = {name: bool(w[G_LEDS] & bit) for name, bit in LED_BITS.items()}
        return {"leds": leds, "watchdog_on": bool(w[G_WDT_ON]), "level": w[G_WDT_LEVEL],
                "pulses": w[G_PULSES], "last_pulse_ms": w[G_WDT_MS], "svc_switch": w[G_SVC],
                "board_issue": w[G_ISSUE], "inits": w[G_INITS], "requests": w[G_REQUESTS]}

    def close(self):
        if self._map is not None:
            self._map.close()
            os.close(self._fd)
            self._map = self._fd = None


BOOTENV_FILE = "var/bench/bootenv"  # the bench boot environment, "name=value" lines


def stored_identity(root):
    """eth0's address, prefix, gateway and MAC as the board's boot environment
    holds them (its factory values before the board first ran)."""
    ident = {"addr": BOARD_ADDR, "prefix": BOARD_PREFIX, "mac": BOARD_MAC,
             "gateway": BOARD_GATEWAY}
    try:
        with open(os.path.join(root, BOOTENV_FILE)) as f:
            env = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    except OSError:
        return ident
    try:
        ident["addr"] = str(ipaddress.IPv4Address(env.get("ipaddr", BOARD_ADDR)))
        mask = env.get("netmask")
        if mask:
            ident["prefix"] = ipaddress.IPv4Network("0.0.0.0/" + mask).prefixlen
        gw = env.get("gatewayip")
        ident["gateway"] = str(ipaddress.IPv4Address(gw)) if gw else None
        mac = env.get("ethaddr", "")
        if len(bytes.fromhex(mac.replace(":", ""))) == 6:
            ident["mac"] = mac
    except ValueError:
        pass
    return ident


def peer_addresses(ident):
    """Addresses on the peers' end of eth0: the bench's gateway and call server,
    and the board's stored gateway when it lies in the board's network."""
    addrs = [(GATEWAY_ADDR, BOARD_PREFIX), (KEST_ADDR, BOARD_PREFIX)]
    net = ipaddress.IPv4Network("%s/%d" % (ident["addr"], ident["prefix"]), strict=False)
    gw = ident.get("gateway")
    if (gw and gw not in (GATEWAY_ADDR, KEST_ADDR) and gw != ident["addr"]
            and ipaddress.IPv4Address(gw) in net):
        addrs.append((gw, ident["prefix"]))
    return addrs


def now_ms():
    """CLOCK_MONOTONIC in ms, low 32 bits: the clock of the GPIO state file."""
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


def watchdog_expired(last_ms, now, timeout_s):
    """Whether the line has been still for longer than the time-out; the
    32-bit millisecond clock may have wrapped in between."""
    return ((now - last_ms) & 0xFFFFFFFF) > timeout_s * 1000


def append_fault_record(root, text):
    # The board program's own report of the fault (thread, call chain),
    # when it could write one, goes into the record.
    report = os.path.join(root, "var", "bench", "crash.txt")
    try:
        with open(report) as f:
            text += "\n" + f.read().rstrip("\n")
        os.unlink(report)
    except OSError:
        pass
    with open(os.path.join(root, "fault_log.txt"), "a") as f:
        f.write("=== Fault Time : %s\n%s\n" % (time.ctime(), text))


# ------------------------------------------------------------ inside the box

def tool(name):
    """Full path of a system program; the sbin directories may be off PATH."""
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin:/usr/bin:/bin"
    return shutil.which(name, path=path) or name


def run(cmd, **kw):
    return subprocess.run([tool(cmd[0])] + cmd[1:], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, **kw)


def ip_batch(lines, netns_pid=None):
    cmd = [tool("ip"), "-batch", "-"]
    if netns_pid is not None:
        cmd = [tool("nsenter"), "-t", str(netns_pid), "-n", "--"] + cmd
    r = subprocess.run(cmd, input="\n".join(lines) + "\n", text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        say("network set-up: " + r.stderr.strip().replace("\n", "; "))


def no_ipv6(netns_pid=None):
    """IPv4 only, as on the board: no link-local chatter on the links."""
    script = ("for f in all default; do echo 1 > /proc/sys/net/ipv6/conf/$f/disable_ipv6; done "
              "2>/dev/null; true")
    cmd = ["/bin/sh", "-c", script]
    if netns_pid is not None:
        cmd = [tool("nsenter"), "-t", str(netns_pid), "-n", "--"] + cmd
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def thread_schedstat_ns(pid, threads=None):
    """How long each thread of process pid (those whose kernel names are in
    threads, when given) has run and has waited for a processor, in ns, as
    (run, wait) by thread id: the kernel's scheduling statistics, none where
    it keeps none."""
    out = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for t in tasks:
        try:
            if threads is not None:
                with open("/proc/%d/task/%s/comm" % (pid, t)) as f:
                    if f.read().strip() not in threads:
                        continue
            with open("/proc/%d/task/%s/schedstat" % (pid, t)) as f:
                run_ns, wait_ns = f.read().split()[:2]
            out[int(t)] = (int(run_ns), int(wait_ns))
        except (OSError, ValueError):
            continue
    return out


def thread_waits_ns(pid, threads=None):
    """How long each thread of process pid (those named in threads, when
    given) has waited for a processor, in ns, by thread id."""
    return {t: wait for t, (_, wait) in thread_schedstat_ns(pid, threads).items()}


def processes_in_userns(ino):
    """Host pids of the processes in the user namespace of that inode."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            if os.stat("/proc/%s/ns/user" % d).st_ino == ino:
                out.append(int(d))
        except OSError:
            pass
    return out


def pin_userns(pid):
    """The user namespace of process pid as (inode, descriptor). While the
    descriptor is open the namespace lives on, so that its inode, by which
    its processes are found, is not given to a namespace made later (by
    another bench, say) once its own processes are gone."""
    fd = os.open("/proc/%d/ns/user" % pid, os.O_RDONLY | os.O_CLOEXEC)
    return os.fstat(fd).st_ino, fd


def parent_of(pid):
    """The parent's pid, None when the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def scheduled_ns(pids):
    """Time the threads of those processes and of their parents have run
    or waited for a processor, in ns, by thread id. An ended process waits
    for its parent to reap it, which may be outside the box; the caller's
    own process, which waits, is left out."""
    out = {}
    me = os.getpid()
    for pid in pids:
        for p in (pid, parent_of(pid)):
            if p and p > 1 and p != me:
                out.update((t, run + wait) for t, (run, wait) in thread_schedstat_ns(p).items())
    return out


def wait_while_scheduled(done, pids, timeout, limit=120):
    """Waits until done() is true. The timeout runs only while the processes
    pids() names (and their parents) neither run nor wait for a processor:
    on a loaded machine a killed process is torn down and reaped late, and
    that time is the kernel's, not ours. limit bounds the whole wait.
    Returns done()."""
    start = time.monotonic()
    deadline = start + timeout
    seen = scheduled_ns(pids())
    while not done():
        now = time.monotonic()
        if now >= start + limit:
            return False
        if now >= deadline:
            current = scheduled_ns(pids())
            moved = max([current[t] - seen.get(t, 0) for t in current if t in seen] + [0])
            seen.update(current)
            if moved <= 0:
                return done()
            deadline = now + moved / 1e9
        time.sleep(0.02)
    return True


def netns_of(pid):
    try:
        return os.stat("/proc/%d/ns/net" % pid).st_ino
    except OSError:
        return None


class Inside:
    """The bench's own process inside the box: pid 1 of the box's pid namespace,
    in the peers' network namespace."""

    def __init__(self, args, ctl):
        self.args = args
        self.ctl = ctl
        self.ctl_buf = b""
        self.children = {}    # pid -> name, every child we must reap
        self.status = {}      # pid -> wait status
        self.board = None     # pid of the board program
        self.board_ns = None
        # The box's threads' waits for a processor near the last watchdog
        # pulse: (pid, pulse ms, {thread id: wait ns}, monotonic s when read).
        self.wdt_mark = None
        self.boots = 0
        self.gpio = Gpio(args.root)
        self.peers = {}       # simulator name -> pid
        self.peers_started = False
        self.peer_addrs = set()
        self.quit = False
        self.board_wanted = True

    def send(self, **msg):
        if self.ctl is None:
            if msg.get("ev") == "say":
                say(msg["text"])
            return
        try:
            self.ctl.sendall((json.dumps(msg) + "\n").encode())
        except OSError:
            self.quit = True

    def tell(self, text):
        self.send(ev="say", text=text)

    # -- processes

    def spawn(self, name, argv, **kw):
        # The Popen is kept so that subprocess never reaps it behind our back.
        p = subprocess.Popen(argv, **kw)
        self.children[p.pid] = p
        return p.pid

    def reap(self):
        # As pid 1 of the box we also reap orphans of the board.
        while True:
            try:
                pid, st = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            p = self.children.pop(pid, None)
            if p is not None:
                p.returncode = os.waitstatus_to_exitcode(st)
                self.status[pid] = st

    def kill_board(self):
        """Kills the board and everything left in its network namespace."""
        # Until they are gone: a loaded kernel may take its time over a
        # killed process, and the next boot's links must not meet it.
        end = time.monotonic() + 30
        while time.monotonic() < end:
            pids = [p for p in self.pids() if p == self.board or
                    (self.board_ns and netns_of(p) == self.board_ns)]
            if not pids:
                break
            for p in pids:
                try:
                    os.kill(p, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.01)
            self.reap()

    def pids(self):
        me = os.getpid()
        out = []
        for d in os.listdir("/proc"):
            if d.isdigit() and int(d) != me:
                out.append(int(d))
        return out

    # -- network

    def setup_box(self):
        # The box's /run is its own: what the peers and tools make there
        # (pid files, chroots, lock and state files) never reaches the machine.
        r = run(["mount", "-n", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/run"])
        if r.returncode != 0:
            raise SystemExit("bench: no /run of the box's own: " + r.stderr.decode(errors="replace").strip())
        no_ipv6()
        # The relay address on the box's loopback: a listener there gets
        # the RTP the DSP sends toward the relay.
        ip_batch(["link set lo up",
                  "addr add %s/32 dev lo" % RELAY_ADDR,
                  "link add %s type bridge forward_delay 0 stp_state 0" % LAN_BRIDGE,
                  "link set %s up" % LAN_BRIDGE])
        self.peer_addrs = set()

    def add_peer_addresses(self, ident):
        new = [a for a in peer_addresses(ident) if a not in self.peer_addrs]
        if new:
            ip_batch(["addr add %s/%d dev %s" % (a + (LAN_BRIDGE,)) for a in new])
            self.peer_addrs.update(new)

    def boot(self):
        a = self.args
        ident = stored_identity(a.root)
        power_on_devices(a.root)
        for _, peer in LINKS:
            run(["ip", "link", "del", peer])
        go_r, go_w = os.pipe()
        up_r, up_w = os.pipe()
        env = dict(os.environ)
        env["VMB_BOARD_ROOT"] = a.root
        env.update(a.env)
        prog = os.path.join(a.build, "apps", a.prog)
        console = os.open(os.path.join(a.root, "dev", "ttyS0"), os.O_RDWR | os.O_NOCTTY)
        # The program waits in a shell until its interfaces are in place.
        # Its root may size queues beyond the default byte limit, as on the
        # board; in a user namespace that needs the limit itself raised.
        # Capabilities the board is to run without leave its bounding and
        # inheritable sets, so that the program never holds them.
        wrap = []
        if a.drop_caps:
            drop = ",".join("-" + c for c in a.drop_caps)
            wrap = [tool("setpriv"), "--inh-caps=" + drop, "--bounding-set=" + drop, "--"]
        # The shell says "up" once unshare has made its namespaces: the
        # links can only go in after that, however long a loaded machine
        # takes to get there.
        # bash, not sh: the pipes' descriptors may be above 9.
        argv = [tool("unshare"), "--net", "--ipc", "--", "/bin/bash", "-c",
                'echo up >&%d; exec %d>&-; read go <&%d; exec %d<&-; '
                'echo 65536 >/proc/sys/kernel/msgmnb 2>/dev/null; '
                'exec "$0" "$@"' % (up_w, up_w, go_r, go_r)] + wrap + [prog] + a.prog_args
        pid = self.spawn("board", argv, stdin=subprocess.DEVNULL, stdout=console,
                         stderr=console, pass_fds=(go_r, up_w), env=env, cwd=a.root)
        os.close(go_r)
        os.close(up_w)
        os.close(console)
        with os.fdopen(up_r, "rb") as up:
            # EOF: the shell never ran; the board's end shows it.
            if up.readline() != b"up\n":
                say("board %d did not start its namespaces" % pid)
        self.board, self.board_ns = pid, netns_of(pid)
        no_ipv6(pid)
        for board_if, peer in LINKS:
            run(["ip", "link", "add", peer, "type", "veth", "peer", "name", board_if,
                 "netns", str(pid)])
        ip_batch(["link set kest0 master %s" % LAN_BRIDGE] +
                 ["link set %s up" % peer for _, peer in LINKS])
        self.add_peer_addresses(ident)
        if not self.peers_started:
            # Beside the first boot, once the peers' addresses exist; before
            # the board runs, which opens the DSP link at its start.
            self.peers_started = True
            self.start_peers()
            self.run_before_board()
        inside = ["link set lo up",
                  "link set eth0 address %s" % ident["mac"],
                  "addr add %s/%d dev eth0" % (ident["addr"], ident["prefix"]),
                  "link set eth0 up", "link set wan0 up", "link set eth1 up"]
        gw = ident.get("gateway")
        # No route by 0.0.0.0: a board set to DHCP keeps that as its gateway.
        if gw and gw != "0.0.0.0" and ipaddress.IPv4Address(gw) in ipaddress.IPv4Network(
                "%s/%d" % (ident["addr"], ident["prefix"]), strict=False):
            inside.append("route add default via %s" % gw)
        ip_batch(inside, netns_pid=pid)
        # The event goes out before the board can print anything.
        self.boots += 1
        self.send(ev="boot", n=self.boots, pid=pid)
        os.write(go_w, b"go\n")
        os.close(go_w)

    def start_peers(self):
        """The DSP and call-server simulators of the build, when there, beside
        the board. Each reads commands on its standard input, which the bench
        holds open (and passes on from the "peer_input" request)."""
        a = self.args
        env = dict(os.environ)
        env["VMB_BOARD_ROOT"] = a.root
        # The call server at work, and both simulators' control sockets for
        # a second terminal (scripts/vmctl).
        kest = a.kest_args or ["--local", KEST_ADDR + ":5588",
                               "--board", stored_identity(a.root)["addr"] + ":5588",
                               "--auto", "--ctl", control_socket(a.root, "kest")]
        sims = (("sim-dsp", a.sim_dsp, ["--socket", dsp_socket(a.root),
                                        "--ctl", control_socket(a.root, "dsp")] + a.dsp_args),
                ("sim-kest", a.sim_kest, kest))
        for name, wanted, argv in sims:
            path = os.path.join(a.build, "sim", name)
            if not wanted or not os.access(path, os.X_OK):
                continue
            if name == "sim-dsp" and os.path.lexists(dsp_socket(a.root)):
                os.unlink(dsp_socket(a.root))
            log = open(os.path.join(a.root, "var/bench", name + ".log"), "ab")
            pid = self.spawn(name, [path] + argv, stdin=subprocess.PIPE, stdout=log,
                             stderr=subprocess.STDOUT, env=env, cwd=a.root)
            log.close()
            self.peers[name] = pid
            self.tell("%s started (log in var/bench/%s.log)" % (name, name))
            if name == "sim-dsp":
                # The board opens the DSP link once at start: let the
                # simulator listen first.
                deadline = time.monotonic() + 5
                while not os.path.exists(dsp_socket(a.root)) and time.monotonic() < deadline:
                    time.sleep(0.01)

    def run_before_board(self):
        """Commands a test runs in the peers' namespace before the board's first
        start (a capture that must see the first frame); each must return."""
        for cmd in self.args.before_board:
            try:
                r = subprocess.run(["/bin/sh", "-c", cmd], timeout=30, stdin=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
                if r.returncode != 0:
                    self.tell("before-board command failed (%d): %s" % (r.returncode, r.stderr.strip()))
            except subprocess.TimeoutExpired:
                self.tell("before-board command timed out: %s" % cmd)

    def peer_input(self, name, text):
        p = self.children.get(self.peers.get(name))
        if p is None or p.stdin is None:
            return False
        try:
            p.stdin.write(text.encode())
            p.stdin.flush()
        except OSError:
            return False
        return True

    # -- control channel

    def handle_ctl(self):
        try:
            data, fds, _, _ = socket.recv_fds(self.ctl, 65536, 4)
        except OSError:
            data, fds = b"", []
        for fd in fds:
            os.close(fd)
        if not data:
            self.quit = True
            return
        self.ctl_buf += data
        while b"\n" in self.ctl_buf:
            line, self.ctl_buf = self.ctl_buf.split(b"\n", 1)
            try:
                msg = json.loads(line)
            except ValueError:
                continue
            self.command(msg)

    def command(self, msg):
        op = msg.get("op")
        if op == "quit":
            self.quit = True
        elif op == "signal":
            ok = False
            if self.board and self.board in self.children:
                try:
                    os.kill(self.board, int(msg["sig"]))
                    ok = True
                except (OSError, ValueError):
                    pass
            self.send(ev="done", id=msg.get("id"), ok=ok)
        elif op == "socket":
            try:
                s = socket.socket(int(msg["family"]), int(msg["type"]), int(msg.get("proto", 0)))
            except (OSError, ValueError) as e:
                self.send(ev="socket", id=msg.get("id"), error=str(e))
                return
            socket.send_fds(self.ctl, [(json.dumps({"ev": "socket", "id": msg.get("id")}) + "\n").encode()],
                            [s.fileno()])
            s.close()
        elif op == "peer_input":
            ok = self.peer_input(msg.get("name"), msg.get("text", ""))
            self.send(ev="done", id=msg.get("id"), ok=ok)

    # -- the loop

    def board_ended(self, st):
        code = os.waitstatus_to_exitcode(st)
        self.kill_board()
        self.board = None
        if code == REBOOT_STATUS:
            self.tell("board rebooted")
            self.send(ev="end", why="reboot", status=code)
            return True
        if code < 0 or code == 255:
            append_fault_record(self.args.root, "board program ended (%s)" %
                                ("signal %d" % -code if code < 0 else "status 255"))
        self.send(ev="end", why="exit", status=code)
        if self.watchdog_running():
            self.tell("board program ended (status %d); the watchdog runs" % code)
            return False
        self.tell("board program ended (status %d)" % code)
        self.board_wanted = False
        return False

    def board_exiting(self):
        """Whether the board program is already on its way out (the kernel
        marks an exiting task, PF_EXITING): a reboot's exit that the kernel
        is still tearing down (a sanitized program's large mappings take a
        while on a loaded machine) is no watchdog reset."""
        try:
            with open("/proc/%d/stat" % self.board) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return bool(int(fields[6]) & 0x4)
        except (OSError, IndexError, ValueError):
            return False

    def watchdog_running(self):
        return self.args.watchdog > 0 and self.gpio.word(G_WDT_ON) != 0

    def box_waits_ns(self):
        """How long each thread of the box's processes but the bench's own
        (the board's, its simulators' and peers', the console's relay) has
        waited for a processor, by thread id."""
        out = {}
        me = os.getpid()
        for d in os.listdir("/proc"):
            if d.isdigit() and int(d) != me:
                out.update(thread_waits_ns(int(d)))
        return out

    def watchdog_expired(self):
        """Whether the line has been still for the time-out. The longest
        time one thread of the box waited for a processor meanwhile does
        not count: on a loaded machine a board at nice 19 gets none for
        seconds, which on the board itself no other program would take from
        it, and its loop (and the guard in its place) also stands while a
        thread or simulator it waits for gets none. A loop stalled on its
        own waits for no processor. The waits are read at most once a
        second as pulses come, so they may count from up to a second before
        the last pulse."""
        if not self.watchdog_running():
            return False
        last, now = self.gpio.word(G_WDT_MS), now_ms()
        if self.board is None:
            return watchdog_expired(last, now, self.args.watchdog)
        mark = self.wdt_mark
        if mark is None or mark[0] != self.board or (mark[1] != last and time.monotonic() - mark[3] >= 1.0):
            self.wdt_mark = mark = (self.board, last, self.box_waits_ns(), time.monotonic())
        if not watchdog_expired(last, now, self.args.watchdog):
            return False
        waited = self.box_waits_ns()
        late = max([waited[t] - mark[2][t] for t in waited if t in mark[2]] + [0])
        return watchdog_expired(last, (now - late // 1000000) & 0xFFFFFFFF, self.args.watchdog)

    def loop(self):
        self.setup_box()
        make_root(self.args.root)
        self.boot()
        while not self.quit:
            rl = [self.ctl] if self.ctl is not None else []
            r, _, _ = select.select(rl, [], [], POLL_S)
            if r:
                self.handle_ctl()
            self.reap()
            if self.board is not None and self.board in self.status:
                if self.board_ended(self.status.pop(self.board)):
                    self.boot()
                continue
            if self.board is not None and self.watchdog_expired() and not self.board_exiting():
                self.kill_board()
                self.board = None
                self.tell("watchdog reset")
                self.send(ev="end", why="watchdog", status=None)
                self.boot()
            elif self.board is None and self.board_wanted and self.watchdog_expired():
                self.tell("watchdog reset")
                self.send(ev="end", why="watchdog", status=None)
                self.boot()
        self.shutdown()

    def shutdown(self):
        self.kill_board()
        for p in self.pids():
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while self.pids() and time.monotonic() < deadline:
            self.reap()
            time.sleep(0.01)
        self.gpio.close()


def inside_main(args):
    ctl = socket.socket(fileno=args.ctl_fd) if args.ctl_fd >= 0 else None
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, lambda *_: setattr(box, "quit", True))
    box = Inside(args, ctl)
    box.loop()
    return 0


# ----------------------------------------------------------- outside the box

def box_argv(args, ctl_fd):
    """The command that starts the bench's inner process in a new box."""
    me = os.path.abspath(__file__)
    argv = [tool("unshare"), "--user", "--map-root-user", "--net", "--ipc", "--mount",
            "--pid", "--fork", "--kill-child", "--mount-proc", "--",
            sys.executable, me, "--inside", "--ctl-fd", str(ctl_fd),
            "--build", args.build, "--prog", args.prog, "--root", args.root,
            "--watchdog", str(args.watchdog)]
    if not args.sim_dsp:
        argv.append("--no-sim-dsp")
    if not args.sim_kest:
        argv.append("--no-sim-kest")
    for k, v in args.env.items():
        argv += ["--env", "%s=%s" % (k, v)]
    for a in args.dsp_args:
        argv.append("--dsp-arg=" + a)
    for a in args.kest_args:
        argv.append("--kest-arg=" + a)
    for c in args.drop_caps:
        argv += ["--drop-cap", c]
    for c in args.before_board:
        argv += ["--before-board", c]
    argv += ["--"] + list(args.prog_args)
    return argv


class Box:
    """A running bench as seen from outside: the console pty, the control
    channel to the inner process, and its events."""

    def __init__(self, args):
        self.args = args
        make_root(args.root)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        link_console(args.root, os.ttyname(self.slave))
        power_on_devices(args.root, args.svc_switch, args.board_issue)
        self.ctl, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.proc = subprocess.Popen(box_argv(args, theirs.fileno()), pass_fds=(theirs.fileno(),),
                                     stdin=subprocess.DEVNULL)
        theirs.close()
        self.buf = b""
        self.events = []
        self.next_id = 1
        self.fds = []
        self._userns = None

    def _child(self):
        """Host pid of the outer process's child, the box's pid 1, noting
        the box's user namespace; None while there is none."""
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                kids = f.read().split()
            if kids:
                self._userns = os.stat("/proc/%s/ns/user" % kids[0]).st_ino
                return int(kids[0])
        except OSError:
            pass
        return None

    def inner_pid(self):
        """Host pid of the bench's inner process (pid 1 of the box)."""
        for _ in range(500):
            pid = self._child()
            if pid is not None:
                return pid
            time.sleep(0.01)
        raise RuntimeError("bench did not start")

    def userns(self):
        """Inode of the box's user namespace, None when not known: the box
        never started, or has ended before it was asked for."""
        if self._userns is None:
            self._child()
        return self._userns

    def request(self, **msg):
        msg["id"] = self.next_id
        self.next_id += 1
        self.ctl.sendall((json.dumps(msg) + "\n").encode())
        return msg["id"]

    def read_events(self, timeout):
        """Reads control messages for up to timeout seconds; returns new events."""
        got = []
        r, _, _ = select.select([self.ctl], [], [], timeout)
        if not r:
            return got
        data, fds, _, _ = socket.recv_fds(self.ctl, 65536, 4)
        if not data:
            raise EOFError("bench ended")
        self.fds.extend(fds)
        self.buf += data
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            try:
                ev = json.loads(line)
            except ValueError:
                continue
            got.append(ev)
        self.events.extend(got)
        return got

    def stop(self):
        self.halt()
        self.close()

    def halt(self):
        """Ends the bench's processes; its descriptors stay open."""
        try:
            self.request(op="quit")
        except OSError:
            pass
        # Killing the outer process early would leave the box's pid 1 to
        # whoever reaps orphans here: it may take long, or never come.
        ino = self.userns()
        box = lambda: [self.proc.pid] + (processes_in_userns(ino) if ino else [])
        if not wait_while_scheduled(lambda: self.proc.poll() is not None, box, 10):
            self.proc.kill()
            self.proc.wait()

    def close(self):
        """Closes the descriptors, once nothing reads them any more."""
        self.ctl.close()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass


def relay(a, b):
    """Copies bytes both ways between two connected sockets until both
    directions have ended; a half close is passed on."""
    open_dirs = {a: b, b: a}
    try:
        while open_dirs:
            r, _, _ = select.select(list(open_dirs), [], [])
            for src in r:
                try:
                    data = src.recv(65536)
                except OSError:
                    data = b""
                dst = open_dirs[src]
                if data:
                    try:
                        dst.sendall(data)
                        continue
                    except OSError:
                        open_dirs.clear()
                        break
                del open_dirs[src]
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
    finally:
        a.close()
        b.close()


class Forward:
    """A listener on the host's loopback address whose connections go to a
    port of the board: each gets a socket made in the peers' namespace by
    the bench's inner process, connected there to the board's address."""

    def __init__(self, name, host_port, board_port, root):
        self.name, self.board_port, self.root = name, board_port, root
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", host_port))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]

    def connect(self, client, fd):
        board = socket.socket(fileno=fd)
        addr = stored_identity(self.root)["addr"]
        try:
            board.settimeout(5)
            board.connect((addr, self.board_port))
            board.settimeout(None)
        except OSError as e:
            say("%s: the board's %s:%d does not answer (%s)" % (self.name, addr, self.board_port, e))
            board.close()
            client.close()
            return
        threading.Thread(target=relay, args=(client, board), daemon=True).start()


def open_forwards(args):
    """The listeners that the options ask for; a port that is taken is said
    and left out."""
    out = []
    for name, host_port, board_port in (("web", args.web_port, WEB_PORT),
                                        ("maintenance line", args.telnet_port, TELNET_PORT)):
        if host_port is None:
            continue
        try:
            out.append(Forward(name, host_port, board_port, args.root))
        except OSError as e:
            say("%s: 127.0.0.1:%d cannot be used (%s); see --help" % (name, host_port, e.strerror))
    for f in out:
        if f.board_port == WEB_PORT:
            say("web: http://127.0.0.1:%d/" % f.port)
        else:
            say("maintenance line: telnet 127.0.0.1 %d" % f.port)
    return out


def interactive(args):
    fresh_nand(args.root)
    if install_pages(args.root, args.pages):
        say("pages of %s installed in /home/http" % args.pages)
    forwards = open_forwards(args)
    box = Box(args)
    waiting = {}   # socket request id -> the accepted client it is for
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin) if os.isatty(stdin) else None
    watch_stdin = True
    stop = []
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, lambda *_: stop.append(1))
    try:
        if saved is not None:
            tty.setraw(stdin)
        say("board root %s; the console is this terminal; Ctrl-C ends the bench" % args.root)
        while not stop:
            listeners = {f.listener: f for f in forwards}
            watched = [box.master, box.ctl] + list(listeners) + ([stdin] if watch_stdin else [])
            try:
                r, _, _ = select.select(watched, [], [], 0.5)
            except InterruptedError:
                continue
            for sock in r:
                f = listeners.get(sock)
                if f is None:
                    continue
                try:
                    client, _ = sock.accept()
                except OSError:
                    continue
                rid = box.request(op="socket", family=int(socket.AF_INET),
                                  type=int(socket.SOCK_STREAM))
                waiting[rid] = (f, client)
            if box.master in r:
                try:
                    data = os.read(box.master, 4096)
                except OSError:
                    data = b""
                if data:
                    os.write(sys.stdout.fileno(), data)
            if stdin in r and watch_stdin:
                data = os.read(stdin, 1024)
                if not data:
                    watch_stdin = False  # no more input: keep running
                else:
                    out, end = console_keys(data)
                    if out:
                        os.write(box.master, out)
                    if end:
                        break
            if box.ctl in r:
                try:
                    for ev in box.read_events(0):
                        if ev.get("ev") == "say":
                            say(ev["text"])
                        elif ev.get("ev") == "socket":
                            f, client = waiting.pop(ev.get("id"), (None, None))
                            fd = box.fds.pop(0) if "error" not in ev and box.fds else None
                            if f is None or fd is None:
                                if fd is not None:
                                    os.close(fd)
                                if client is not None:
                                    client.close()
                                continue
                            threading.Thread(target=f.connect, args=(client, fd), daemon=True).start()
                except EOFError:
                    break
    finally:
        for f in forwards:
            f.listener.close()
        for _, client in waiting.values():
            client.close()
        box.stop()
        if saved is not None:
            termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
        say("ended")
    return 0


def host_port(text):
    if text == "off":
        return None
    n = int(text)
    if not 0 <= n <= 65535:
        raise argparse.ArgumentTypeError("a port from 0 to 65535, or off")
    return n


def parse(argv):
    p = argparse.ArgumentParser(description="Runs the board on the bench.")
    p.add_argument("--build", default="build/run", help="build directory")
    p.add_argument("--prog", default="vmboard", choices=("vmboard", "vmboard-legacy"))
    p.add_argument("--root", default="benchroot", help="board root (kept between runs)")
    p.add_argument("--watchdog", type=float, default=WATCHDOG_TIMEOUT,
                   help="hardware watchdog time-out in seconds (0: no watchdog)")
    p.add_argument("--svc-switch", type=int, default=None, help="service switch value")
    p.add_argument("--board-issue", type=int, default=None, help="board issue number")
    p.add_argument("--no-sim-dsp", dest="sim_dsp", action="store_false",
                   help="do not start build/sim/sim-dsp")
    p.add_argument("--no-sim-kest", dest="sim_kest", action="store_false",
                   help="do not start build/sim/sim-kest")
    p.add_argument("--dsp-arg", dest="dsp_args", action="append", default=[],
                   help="argument for sim-dsp (repeatable)")
    p.add_argument("--kest-arg", dest="kest_args", action="append", default=[],
                   help="argument for sim-kest (repeatable; default: the call server's "
                        "and the board's addresses)")
    p.add_argument("--env", action="append", default=[], help="NAME=VALUE for the board")
    p.add_argument("--drop-cap", dest="drop_caps", action="append", default=[],
                   help="a capability the board program runs without (e.g. net_raw)")
    p.add_argument("--before-board", dest="before_board", action="append", default=[],
                   help="shell command run in the peers' namespace before the board first starts")
    p.add_argument("--web-port", type=host_port, default=HOST_WEB_PORT,
                   help="host port on 127.0.0.1 forwarded to the board's web server "
                        "(default %d; 0: any free port; off: none)" % HOST_WEB_PORT)
    p.add_argument("--telnet-port", type=host_port, default=HOST_TELNET_PORT,
                   help="host port on 127.0.0.1 forwarded to the board's TCP maintenance line "
                        "(default %d; 0: any free port; off: none)" % HOST_TELNET_PORT)
    p.add_argument("--pages", default=PAGES_DIR,
                   help="page set installed in /home/http on the root's first run "
                        "(default sim/web; none: no pages)")
    p.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--ctl-fd", type=int, default=-1, help=argparse.SUPPRESS)
    p.add_argument("prog_args", nargs="*", help="arguments for the board program")
    a = p.parse_args(argv)
    a.build = os.path.abspath(a.build)
    a.root = os.path.abspath(a.root)
    a.env = dict(e.split("=", 1) for e in a.env)
    a.pages = None if a.pages == "none" else os.path.abspath(a.pages)
    return a


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    if args.inside:
        return inside_main(args)
    prog = os.path.join(args.build, "apps", args.prog)
    if not os.access(prog, os.X_OK):
        say("no program %s (build first)" % prog)
        return 1
    return interactive(args)


if __name__ == "__main__":
    sys.exit(main())
