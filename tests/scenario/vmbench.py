"""Scenario-test harness: the board on the bench (scripts/bench.py), driven
from a test.

    import vmbench
    BUILD = vmbench.build_arg()          # the --build every scenario test gets

    with vmbench.Bench(BUILD) as b:      # fresh board root, namespaces, console
        b.wait_console(" Board Issue     :", timeout=10)
        b.type("help\r")                  # typed on the serial console
        b.gpio()["pulses"]               # bench GPIO: leds, watchdog_on, level, ...
        s = b.peer_socket()              # a UDP socket on the call server's side
        s.bind((vmbench.KEST_ADDR, 5588))
        k = b.peer_popen([b.sim("sim-kest"), ...])   # a program on that side
    vmbench.Bench(BUILD, drop_caps=["net_raw"])   # the board without a capability
    vmbench.Bench(BUILD, before_board=["cmd &"])  # peers' side, before the first start
        b.board_run(["ip", "addr"])      # a command in the board's namespaces
        b.stall()                        # SIGUSR2: the main loop stops (again: goes on)
        b.wait_boot(2, timeout=15)       # restarted (reboot or watchdog)
        b.ends()[-1]["why"]              # "reboot", "watchdog" or "exit"
        vmbench.dsp_commands(b)          # what sim-dsp got, in order

    vmbench.run_tests()                  # unittest.main without --build

Addresses: the board's eth0 is BOARD_ADDR; the peers' end holds
GATEWAY_ADDR and KEST_ADDR (the call server's default address). Board files
are under b.root (b.file("/home/config1")). Every Bench has its own board
root, namespaces and console; several may run at once.
"""

import argparse
import collections
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import weakref

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import bench as _bench  # noqa: E402

BOARD_ADDR = _bench.BOARD_ADDR
GATEWAY_ADDR = _bench.GATEWAY_ADDR
KEST_ADDR = _bench.KEST_ADDR
BOARD_MAC = _bench.BOARD_MAC
REBOOT_STATUS = _bench.REBOOT_STATUS
WATCHDOG_TIMEOUT = _bench.WATCHDOG_TIMEOUT


def crc16(data):
    """CRC of the configuration files: reflected 0x8408, initial 0, no final
    xor (check value of b"123456789": 0x2189)."""
    reg = 0
    for byte in data:
        reg ^= byte
        for _ in range(8):
            reg = (reg >> 1) ^ 0x8408 if reg & 1 else reg >> 1
    return reg


def settings(bench):
    """The newer of the two configuration files as a dict of texts."""
    best = None
    for name in ("/home/config1", "/home/config2"):
        path = bench.file(name)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            img = f.read()
        if len(img) < 4:
            continue
        gen = img[2] | img[3] << 8
        values = {}
        off = 4
        while off + 4 <= len(img) and img[off] not in (0, 0xFF):
            nl, vl = img[off], img[off + 1]
            key = img[off + 4:off + 4 + nl].rstrip(b"\0").decode()
            values[key] = img[off + 4 + nl:off + 4 + nl + vl].rstrip(b"\0").decode(errors="replace")
            off += 4 + nl + vl
        if best is None or gen > best[0]:
            best = (gen, values)
    return best[1] if best else {}


CONSOLE_PASSWORD = "maint"
CONSOLE_PROMPT = "\n\rmain> "


def onlcr(text):
    """Text as it arrives from the serial line, which turns LF into CR LF."""
    return text.replace("\n", "\r\n")


def console_password(bench, password=CONSOLE_PASSWORD, echo=""):
    """Logs in on the serial console: the password prompt, the password, then
    echo (what the line shows of the typed password) and the prompt."""
    m = bench.mark()
    bench.type("\r")
    bench.wait_console("ENTER PASSWORD: ", since=m, timeout=20)
    m = bench.mark()
    bench.type(password + "\r")
    # Start-up lines (the registration and its trace) may still come
    # between the echo and the shell's first prompt on a slow machine; the
    # password check derives a key, CPU work that a loaded machine delays
    # (every wait allows for the board's wait for a CPU).
    got = bench.wait_console(onlcr(echo), since=m)
    bench.wait_console(onlcr(CONSOLE_PROMPT), since=got.end())


def console_login(bench, password=CONSOLE_PASSWORD):
    """Logs in on the serial console and leaves the board trace off, so that
    what a command prints is not mixed with cmd/evt lines."""
    console_password(bench, password)
    m = bench.mark()
    bench.type("bt\r")
    bench.wait_console("cmd/evt trace", since=m)
    bench.wait_console(onlcr(CONSOLE_PROMPT), since=m)
    if "cmd/evt trace enabled" in bench.console()[m:]:
        m = bench.mark()
        bench.type("bt\r")
        bench.wait_console("cmd/evt trace disabled", since=m)
        bench.wait_console(onlcr(CONSOLE_PROMPT), since=m)


def console_line(bench, line, timeout=15):
    """Types a command line on the logged-in console and returns what it
    printed up to the next prompt, with the serial line's CR LF as LF."""
    m = bench.mark()
    bench.type(line + "\r")
    bench.wait_console(onlcr(CONSOLE_PROMPT), since=m, timeout=timeout)
    return bench.console()[m:].replace("\r\n", "\n")


def run_tests():
    """unittest.main() for a scenario test, with --build taken out of the arguments."""
    import unittest
    p = argparse.ArgumentParser(add_help=False)
    p.add_argument("--build")
    _, rest = p.parse_known_args(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]] + rest)


class BenchError(AssertionError):
    pass


def build_arg(argv=None):
    """The --build argument every scenario test is started with."""
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    a, _ = p.parse_known_args(sys.argv[1:] if argv is None else argv)
    return os.path.abspath(a.build)


class Bench:
    """One board on the bench, started on enter and torn down on exit."""

    def __init__(self, build_dir, prog="vmboard", root=None, env=None, watchdog=WATCHDOG_TIMEOUT,
                 sim_dsp=True, sim_kest=False, dsp_args=(), kest_args=(), svc_switch=None,
                 board_issue=None, prog_args=(), keep_root=False, drop_caps=(), before_board=()):
        argv = ["--build", build_dir, "--prog", prog, "--watchdog", str(watchdog)]
        self._tmp = None
        if root is None:
            self._tmp = tempfile.mkdtemp(prefix="vmbench-")
            root = self._tmp
        self.keep_root = keep_root
        argv += ["--root", root]
        if not sim_dsp:
            argv.append("--no-sim-dsp")
        if not sim_kest:
            argv.append("--no-sim-kest")
        if svc_switch is not None:
            argv += ["--svc-switch", str(svc_switch)]
        if board_issue is not None:
            argv += ["--board-issue", str(board_issue)]
        for k, v in (env or {}).items():
            argv += ["--env", "%s=%s" % (k, v)]
        argv += ["--dsp-arg=" + a for a in dsp_args]
        argv += ["--kest-arg=" + a for a in kest_args]
        for c in drop_caps:
            argv += ["--drop-cap", c]
        for c in before_board:
            argv += ["--before-board", c]
        argv += ["--"] + list(prog_args)
        self.args = _bench.parse(argv)
        self.root = self.args.root
        self.box = None
        self._console = bytearray()
        self._events = []
        self._fds = []
        self._cond = threading.Condition()
        self._stop = False
        self._reader = None
        self._popens = []
        self.inner_pid = None
        self.userns = None
        self.board_pid = None   # pid of the board inside the box
        self._gpio = None

    # -- lifetime

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        # A bench that did not start gets no __exit__ and no stop() from its
        # caller: it ends what it started and removes its root itself.
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        prog = os.path.join(self.args.build, "apps", self.args.prog)
        if not os.access(prog, os.X_OK):
            raise BenchError("no program %s" % prog)
        self.box = _bench.Box(self.args)
        self.inner_pid = self.box.inner_pid()
        # Pinned as long as this object lives: leftover_processes() is asked
        # after stop, when another bench may be making its namespaces.
        self.userns, fd = _bench.pin_userns(self.inner_pid)
        weakref.finalize(self, os.close, fd)
        self._gpio = _bench.Gpio(self.root)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.wait_boot(1, timeout=20)

    def stop(self):
        """Ends the board, the peers and everything started in the box, then
        removes the board root the bench made."""
        if self.box is None:
            self._remove_root()
            return
        for p in self._popens:
            if p.poll() is None:
                p.kill()
        # The reader ends before the box's descriptors close: a closed number
        # may at once name another bench's descriptor.
        self.box.halt()
        self._stop = True
        if self._reader:
            self._reader.join(5)
        self.box.close()
        for p in self._popens:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                pass
        wait_userns_empty(self.userns)
        for fd in self._fds:
            try:
                os.close(fd)
            except OSError:
                pass
        if self._gpio:
            self._gpio.close()
        self.box = None
        self._remove_root()

    def _remove_root(self):
        if self._tmp and not self.keep_root:
            shutil.rmtree(self._tmp, ignore_errors=True)

    def _read(self):
        box = self.box
        while not self._stop:
            try:
                r, _, _ = select.select([box.master, box.ctl], [], [], 0.2)
            except (OSError, ValueError):
                return
            # Events first: a boot event is sent before that boot prints, so
            # the console position taken with it is where the boot's output starts.
            if box.ctl in r:
                try:
                    evs = box.read_events(0)
                except (EOFError, OSError, ValueError):
                    with self._cond:
                        self._events.append({"ev": "gone"})
                        self._cond.notify_all()
                    return
                with self._cond:
                    for ev in evs:
                        if ev.get("ev") == "boot":
                            self.board_pid = ev["pid"]
                            ev["console"] = len(self._console)
                        if ev.get("ev") == "socket" and "error" not in ev:
                            ev["fd"] = box.fds.pop(0)
                    self._events.extend(evs)
                    self._cond.notify_all()
            if box.master in r:
                try:
                    data = os.read(box.master, 65536)
                except OSError:
                    data = b""
                if data:
                    with self._cond:
                        self._console += data
                        self._cond.notify_all()

    def _wait(self, pred, timeout, what):
        deadline = Deadline(self, timeout)
        with self._cond:
            while True:
                v = pred()
                if v:
                    return v
                left = deadline.left()
                if left <= 0:
                    said = "\n".join(e["text"] for e in self._events if e.get("ev") == "say")
                    raise BenchError("timed out after %.1f s waiting for %s\n--- bench ---\n%s"
                                     "\n--- console ---\n%s"
                                     % (timeout, what, said, self.console()[-3000:]))
                self._cond.wait(min(left, 0.2))

    # -- console

    def console(self):
        """Everything the console printed so far, as text."""
        with self._cond:
            return self._console.decode("latin-1")

    def mark(self):
        """Position in the console output, for waits on what comes after it."""
        with self._cond:
            return len(self._console)

    def boot_mark(self, n):
        """Position in the console output where boot n (1, 2, ...) began."""
        self.wait_boot(n)
        with self._cond:
            return [e for e in self._events if e.get("ev") == "boot"][n - 1]["console"]

    def wait_console(self, pattern, timeout=10, since=0):
        """Waits until pattern (text, or compiled regex) appears after position since;
        returns the match (for text, a match of its escaped form)."""
        rx = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))

        def found():
            return rx.search(self._console.decode("latin-1"), since)
        return self._wait(found, timeout, "console %r" % getattr(rx, "pattern", pattern))

    def type(self, text):
        """Types into the console (text or bytes), as the operator would."""
        data = text.encode("latin-1") if isinstance(text, str) else text
        os.write(self.box.master, data)

    # -- devices

    def gpio(self):
        """LEDs, watchdog (on/off, level), pulse count, service switch, board issue."""
        return self._gpio.state()

    def wait_gpio(self, pred, timeout=10, what="a GPIO state"):
        """Polls the GPIO state until pred(state) holds; returns that state."""
        deadline = time.monotonic() + timeout
        while True:
            st = self.gpio()
            if pred(st):
                return st
            if time.monotonic() > deadline:
                raise BenchError("timed out after %.1f s waiting for %s; last %s" % (timeout, what, st))
            time.sleep(0.02)

    def set_svc_switch(self, value):
        self._gpio.set_word(_bench.G_SVC, value)

    def set_board_issue(self, value):
        self._gpio.set_word(_bench.G_ISSUE, value)

    def vlan(self):
        """The Ethernet driver's 802.1Q tags: {"eth0": (priority, VLAN id) or None, "wan0": ...}."""
        words = _bench.read_words(os.path.join(self.root, _bench.ETH_FILE), 16) or [0] * 16
        out = {}
        for port, name in enumerate(("eth0", "wan0")):
            tci = words[4 + port]
            out[name] = (tci >> 13, tci & 0xFFF) if words[2 + port] else None
        return out

    def file(self, board_path):
        """Path on this machine of an absolute board path."""
        return os.path.join(self.root, board_path.lstrip("/"))

    # -- board process

    def boots(self):
        with self._cond:
            return sum(1 for e in self._events if e.get("ev") == "boot")

    def ends(self):
        """End events so far: {"why": "reboot"|"watchdog"|"exit", "status": ...}."""
        with self._cond:
            return [e for e in self._events if e.get("ev") == "end"]

    def wait_boot(self, n, timeout=20):
        """Waits until the board has been started n times in all."""
        def booted():
            if any(e.get("ev") == "gone" for e in self._events):
                raise BenchError("bench ended")
            return sum(1 for e in self._events if e.get("ev") == "boot") >= n
        self._wait(booted, timeout, "boot %d" % n)

    def wait_end(self, count=1, timeout=20):
        """Waits for the count-th end of the board program; returns that event."""
        def ended():
            e = [e for e in self._events if e.get("ev") == "end"]
            return e[count - 1] if len(e) >= count else None
        return self._wait(ended, timeout, "end %d of the board program" % count)

    def signal(self, sig):
        """Sends a signal to the board program."""
        rid = self.box.request(op="signal", sig=int(sig))
        ev = self._wait(lambda: next((e for e in self._events if e.get("id") == rid), None),
                        10, "signal")
        if not ev.get("ok"):
            raise BenchError("no board program to signal")

    def stall(self):
        """Stops (or, the second time, releases) the main loop at its fault point."""
        self.signal(signal.SIGUSR2)

    resume = stall

    # -- peers and commands

    def sim_input(self, name, text):
        """Sends a command line to a simulator the bench started ("sim-dsp",
        "sim-kest"), e.g. sim_input("sim-dsp", "link 0")."""
        if not text.endswith("\n"):
            text += "\n"
        rid = self.box.request(op="peer_input", name=name, text=text)
        ev = self._wait(lambda: next((e for e in self._events if e.get("id") == rid), None),
                        10, "peer input")
        if not ev.get("ok"):
            raise BenchError("%s is not running" % name)

    def peer_socket(self, family=socket.AF_INET, type=socket.SOCK_DGRAM, proto=0):
        """A socket in the peers' network namespace (the call server's side)."""
        rid = self.box.request(op="socket", family=int(family), type=int(type), proto=proto)
        ev = self._wait(lambda: next((e for e in self._events
                                      if e.get("ev") == "socket" and e.get("id") == rid), None),
                        10, "socket")
        if "error" in ev:
            raise BenchError("no socket on the peers' side: %s" % ev["error"])
        fd = ev.pop("fd")
        return socket.socket(fileno=fd)

    def _nsenter(self, target_in_box=None):
        # Into the box's user, mount, pid and network namespaces (the peers').
        nsenter = _bench.tool("nsenter")
        cmd = [nsenter, "-t", str(self.inner_pid), "-U", "-m", "-n", "-i", "-p", "--"]
        if target_in_box is not None:
            cmd += [nsenter, "-t", str(target_in_box), "-n", "-i", "--"]
        return cmd

    def peer_popen(self, argv, **kw):
        """Starts a command in the peers' network namespace (Popen arguments as
        usual) in a session of its own; kill(), terminate() and stop() of the
        PeerProcess handed back reach the command itself."""
        if not kw.setdefault("start_new_session", True):
            raise ValueError("a peer runs in a session of its own")
        p = PeerProcess(self._nsenter() + list(argv), **kw)
        self._popens.append(p)
        return p

    def peer_run(self, argv, timeout=30, **kw):
        """Runs a command in the peers' network namespace to its end."""
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run(self._nsenter() + list(argv), timeout=timeout, **kw)

    def board_run(self, argv, timeout=30, **kw):
        """Runs a command in the board's network and IPC namespaces."""
        if self.board_pid is None:
            raise BenchError("no board running")
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run(self._nsenter(self.board_pid) + list(argv), timeout=timeout, **kw)

    def sim(self, name):
        """Path of a simulator program of the build (sim-kest, sim-dsp), or None."""
        p = os.path.join(self.args.build, "sim", name)
        return p if os.access(p, os.X_OK) else None

    def host_pid(self):
        """The board program's pid on this machine (the bench knows it by its
        pid in the box), or None while it is not running."""
        if self.board_pid is None:
            return None
        known = getattr(self, "_host_pid", None)
        if known and known[0] == self.board_pid and os.path.exists("/proc/%d" % known[1]):
            return known[1]
        for d in os.listdir("/proc"):
            if not d.isdigit():
                continue
            try:
                if os.stat("/proc/%s/ns/user" % d).st_ino != self.userns:
                    continue
                with open("/proc/%s/status" % d) as f:
                    for line in f:
                        if line.startswith("NSpid:"):
                            pids = line.split()[1:]
                            if len(pids) >= 2 and int(pids[1]) == self.board_pid:
                                self._host_pid = (self.board_pid, int(d))
                                return int(d)
            except OSError:
                continue
        return None

    def run_delays_ms(self, threads=None):
        """run_delays_ms() of the board program (empty while none runs)."""
        pid = self.host_pid()
        return {} if pid is None else run_delays_ms(pid, threads)

    def run_delay_ms(self, threads=None):
        """Time the board program's threads (those named in threads, when
        given) spent ready to run but waiting for a CPU, in ms; see
        run_delay_ms()."""
        pid = self.host_pid()
        return 0 if pid is None else run_delay_ms(pid, threads)

    def box_pids(self):
        """Host pids of the box's processes (the board, its simulators and
        peers, the box's own relay), looked up again at most once a second."""
        if self.userns is None:
            return []
        now = time.monotonic()
        cached = getattr(self, "_box_pids", None)
        if cached is None or now - cached[0] > 1.0:
            cached = self._box_pids = (now, processes_in_userns(self.userns))
        return cached[1]

    def leftover_processes(self):
        """The processes still in the bench's user namespace (none after
        stop), each as "pid name state parent"."""
        return [describe_process(pid) for pid in processes_in_userns(self.userns)]


processes_in_userns = _bench.processes_in_userns


def _status(pid):
    """Fields of /proc/<pid>/status by name, {} when it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
    except OSError:
        return {}


def describe_process(pid):
    st = _status(pid)
    return "%d %s %s parent %s" % (pid, st.get("Name", "?"), st.get("State", "gone"), st.get("PPid", "?"))


def wait_userns_empty(ino, timeout=10):
    """Waits until no process is left in that user namespace: killed
    processes leave /proc only once the kernel has torn them down and their
    parents have reaped them, which a loaded machine does late, so the
    timeout runs only while none of them runs or waits for a processor.
    Returns those still left at the end."""
    def left():
        return processes_in_userns(ino)
    _bench.wait_while_scheduled(lambda: not left(), left, timeout)
    return left()


def run_delays_ms(pid, threads=None):
    """Time each thread of process pid (those whose kernel names are in
    threads, when given) spent ready to run but waiting for a CPU, in ms,
    by thread id: the kernel's scheduling statistics, none where it keeps
    none."""
    return {t: ns / 1e6 for t, ns in _bench.thread_waits_ns(pid, threads).items()}


def waited_ms(before, after):
    """The CPU wait between two run_delays_ms() readings, thread by thread: a
    thread that ended meanwhile takes its part along instead of making the
    sum smaller, and one that began counts whole."""
    return sum(max(0.0, v - before.get(t, 0.0)) for t, v in after.items())


def request_delays_ms(bench, threads=None):
    """run_delays_ms() of every thread a request of this test to the board
    passes, for waited_ms(): the board's threads (those named in threads,
    when given), the box's inner process, which makes the peers' side
    sockets, and this test's process, whose bench reader takes them over
    and whose own thread sends and reads."""
    out = run_delays_ms(os.getpid())
    if bench.inner_pid:
        out.update(run_delays_ms(bench.inner_pid))
    out.update(bench.run_delays_ms(threads))
    return out


def box_delays_ms(bench):
    """run_delays_ms() of every process of the box, the board's among them."""
    pids = set(bench.box_pids())
    board = bench.host_pid()
    if board:
        pids.add(board)
    out = {}
    for pid in pids:
        out.update(run_delays_ms(pid))
    return out


class WaitSampler:
    """The CPU wait of the box's threads (the board's among them) over a
    stretch: read every 50 ms while it lasts, so that a thread which ends
    meanwhile keeps the part it waited. Use as a context manager; ms() is
    the sum, thread by thread."""

    def __init__(self, bench):
        self.bench = bench
        self.first = self.last = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _read(self):
        return box_delays_ms(self.bench)

    def _run(self):
        while not self._stop.wait(0.05):
            self.last = {**self.last, **self._read()}

    def __enter__(self):
        self.first = self.last = self._read()
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self.last = {**self.last, **self._read()}

    def ms(self):
        return waited_ms(self.first, self.last)


def run_delay_ms(pid, threads=None):
    """The sum of run_delays_ms(): a deadline kept late by that long was
    kept late by the machine."""
    return sum(run_delays_ms(pid, threads).values())


def own_run_delay_ms():
    """run_delay_ms() of the calling thread of the test."""
    try:
        with open("/proc/thread-self/schedstat") as f:
            return int(f.read().split()[1]) / 1e6
    except (OSError, IndexError, ValueError):
        return 0


class Starved:
    """For a deadline that is there for a board that no longer answers: it
    moves on by as long as any one thread waited for a CPU meanwhile, of the
    board, of the box's other processes an answer passes through (its
    simulators and peers, the relay of its console) or of this test's own
    process, which reads the answer (a board restarted counts from its
    start)."""

    def __init__(self, bench):
        self.bench = bench
        self.seen = self._delays()

    def _delays(self):
        out = run_delays_ms(os.getpid())
        out.update(box_delays_ms(self.bench))
        return out

    def more_ms(self):
        """The longest CPU wait of one thread since last asked, in ms."""
        now = self._delays()
        late = max([now[t] - self.seen.get(t, 0) for t in now] + [0])
        self.seen = now
        return late


class Deadline:
    """A deadline timeout seconds from now for a board that no longer
    answers: once reached it moves on by Starved's CPU wait of the board
    (without a bench it stays where it is)."""

    def __init__(self, bench, timeout):
        self.starved = Starved(bench) if bench is not None else None
        self.at = time.monotonic() + timeout

    def left(self):
        """Seconds left, 0 or less once the deadline has passed."""
        left = self.at - time.monotonic()
        if left <= 0 and self.starved is not None:
            self.at += self.starved.more_ms() / 1000
            left = self.at - time.monotonic()
        return left


def wait_until(bench, pred, timeout, poll=0.05):
    """Polls pred() until it gives a true value and returns that value, or
    None once the Deadline has passed."""
    deadline = Deadline(bench, timeout)
    while True:
        v = pred()
        if v:
            return v
        if deadline.left() <= 0:
            return None
        time.sleep(poll)


class PeerProcess(subprocess.Popen):
    """nsenter's Popen for a program on the peers' side. With -p nsenter forks
    the program into the peers' pid namespace and passes no signal on, so a
    signal to nsenter alone leaves the program running. Both are in the
    session peer_popen made: signals go to its process group."""

    def send_signal(self, sig):
        self.poll()
        if self.returncode is None:
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass

    def stop(self, timeout=10):
        """Kills the program and returns once no process of its group is left
        (the box reaps the program when nsenter is gone), so that its ports and
        descriptors are closed."""
        self.kill()
        self.wait(timeout)
        deadline = time.monotonic() + timeout
        while True:
            try:
                os.killpg(self.pid, 0)
            except ProcessLookupError:
                return
            if time.monotonic() > deadline:
                raise BenchError("peer group %d still has processes" % self.pid)
            time.sleep(0.01)


class Peer:
    """A peer program in the peers' namespace that prints "ready", logs one
    JSON object a line (when it has a log) and ends when its standard input
    closes."""

    def __init__(self, bench, argv, log=None):
        self.bench = bench
        self.log = log
        self.p = bench.peer_popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.p.stdout.readline()
        assert line.startswith("ready"), line

    def entries(self):
        """The log's whole lines: the peer may be writing the last one."""
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
        except OSError:
            return []

    def wait(self, pred, timeout, what):
        got = wait_until(self.bench, lambda: [e for e in self.entries() if pred(e)], timeout, poll=0.1)
        if got:
            return got
        raise AssertionError("no %s; log %s" % (what, self.entries()[-20:]))

    def close(self):
        try:
            self.p.stdin.close()
            self.p.wait(5)
        except Exception:
            self.p.kill()
            self.p.wait()
        self.p.stdout.close()


def store_root(settings, prefix="vmbench-"):
    """A new board root whose configuration holds only the given (name, value)
    settings; the caller removes it."""
    import struct
    root = tempfile.mkdtemp(prefix=prefix)
    os.makedirs(os.path.join(root, "home"))
    body = bytearray()
    for name, value in settings:
        n, v = name.encode() + b"\0", value.encode() + b"\0"
        body += bytes([len(n), len(v), 0, 0]) + n + v
    body += b"\0"
    img = bytearray(b"\xff" * 8192)
    img[4:4 + len(body)] = body
    struct.pack_into("<H", img, 2, 5)
    struct.pack_into("<H", img, 0, crc16(img[2:]))
    with open(os.path.join(root, "home", "config1"), "wb") as f:
        f.write(img)
    return root


DSP_CMD = re.compile(r"cmd ch=(\w+) idx=(\d+) len=(\d+) class=(\d+) type=(\d+) fc=(\w+) words=([\w,]*)")
DspCommand = collections.namedtuple("DspCommand", "ch idx len cls type fc words")


def dsp_commands(bench):
    """Every command sim-dsp got, in order, from its log: DspCommand of MSP
    channel, index, length, class, type, function code and the words from
    command byte 6 on."""
    path = bench.file("/var/bench/sim-dsp.log")
    if not os.path.exists(path):
        return []
    out = []
    with open(path) as f:
        for line in f:
            # The simulator may be caught half-way through a line.
            if not line.endswith("\n"):
                break
            m = DSP_CMD.match(line)
            if m:
                ch, idx, n, cls, typ, fc, words = m.groups()
                out.append(DspCommand(int(ch, 16), int(idx), int(n), int(cls), int(typ), int(fc, 16),
                                      [int(w, 16) for w in words.split(",") if w]))
    return out
