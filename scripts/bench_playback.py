"""Playback under load on the bench (part of make bench; figures are
reported, never judged): eight channels playing at once (20 ms frames, and
codec 4 at 30 ms), and four channels recording beside four playing. For
each load: the board's CPU per channel, how late the frames came at the DSP
(p99, max, underruns), the playback thread's time from the DSP's answer to
the next frame (p99, max), the time from the last frame of a stopped play
to its 164, and in the mixed load how long the receive thread took to
answer the recorded voice (its write stalls) and the time from each stop
order to its 162 or 164 (the whole road through the call server's orders),
and how late the main loop's ticks started while the channels were stopped
(and, with eight playing, while a channel-state order released them). A
last load plays on eight channels while 200,000 datagrams in 12 s reach
the board's port 5588 (30 % of them sealed orders for call ids the board
never gave out): underruns per channel and whether every play ended with
its 164."""

import os
import random
import struct
import time

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest
from kalipcodes import (KLP_CODE, KLP_EVT_CHANNEL_STATE, KLP_EVT_PLAY_ENDED, KLP_EVT_RECORD_ENDED, KLP_HDR_LEN,
                        KLP_IE_BASE_CODEC, KLP_IE_CONNECTION, KLP_IE_IP_ADDR, KLP_IE_PACKET_INTERVAL, KLP_IE_RTP_PORT,
                        KLP_IE_SSRC, KLP_MSG_IE_CALLEE, KLP_MSG_IE_CLI, KLP_MSG_IE_DATE, KLP_MSG_IE_FLAG,
                        KLP_MSG_IE_TIME, KLP_MSG_TYPE_GREETING, KLP_MSG_TYPE_USER, KLP_ORD_CHANNEL_STATE,
                        KLP_ORD_CONNECT, KLP_ORD_MOH_PLAY_START, KLP_ORD_PLAY_STOP, KLP_ORD_RECORD_START,
                        KLP_ORD_RECORD_STOP)

CLK_TCK = os.sysconf("SC_CLK_TCK")


def ie(i, *v):
    return [i, len(v)] + list(v)


def connect_ies(direction, codec):
    return (ie(KLP_IE_CONNECTION, 1, direction) + ie(KLP_IE_IP_ADDR, 10, 10, 10, 50) +
            ie(KLP_IE_RTP_PORT, 0x9C, 0x40) + ie(KLP_IE_BASE_CODEC, codec) + ie(KLP_IE_PACKET_INTERVAL, 1) +
            ie(KLP_IE_SSRC, 0x11, 0x22, 0x33, 0x44))


def record_ies(num):
    return ([KLP_MSG_TYPE_USER, num >> 8, num & 0xFF] + ie(KLP_MSG_IE_CALLEE, 0x04, 0xD2, 0, 0, 0x12, 0x34) +
            ie(KLP_MSG_IE_CLI, *b"0212345678", 0) + ie(KLP_MSG_IE_DATE, 5, 3, 12, 1) +
            ie(KLP_MSG_IE_TIME, 14, 7, 9) + ie(KLP_MSG_IE_FLAG, 0))


def report(b, msp, n):
    path = b.file("/tmp/bench-playlog-%d-%d" % (msp, n))
    b.sim_input("sim-dsp", "playlog %d %s" % (msp, path))
    deadline = time.monotonic() + 10
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)
    values, cmds = {}, []
    with open(path) as f:
        for line in f:
            p = line.split()
            if p[0] == "cmd":
                cmds.append(int(p[1]))
            elif len(p) == 2 and p[0] not in ("play", "channel"):
                values[p[0]] = int(p[1])
    return values, cmds


# The board's tick figures on the bench (board/ticks.h): ticks started, the
# latest start in us, the ticks that started more than 20 ms late.
TICKS_FILE = "/var/bench/ticks"
T_COUNT, T_MAX_US, T_LATE20 = 2, 3, 4


def ticks_clear(b):
    try:
        with open(b.file(TICKS_FILE), "r+b") as f:
            f.seek(T_COUNT * 4)
            f.write(struct.pack("<3I", 0, 0, 0))
    except OSError:
        pass


def ticks_read(b):
    """(ticks, worst lateness in ms, ticks more than 20 ms late), or None."""
    try:
        with open(b.file(TICKS_FILE), "rb") as f:
            w = struct.unpack("<8I", f.read(32))
    except (OSError, struct.error):
        return None
    return w[T_COUNT], w[T_MAX_US] / 1000.0, w[T_LATE20]


def ticks_line(what, t):
    if t is None:
        return "   main-loop ticks %s: no figures" % what
    return "   main-loop ticks %s: worst %.1f ms late, %d of %d more than 20 ms late" % (what, t[1], t[2], t[0])


def pct(values, q):
    if not values:
        return 0
    v = sorted(values)
    return v[min(len(v) - 1, max(0, (len(v) * q + 99) // 100 - 1))]


def load(build, prog, title, plays, records, codec, seconds, host_pid, flood=None):
    print("== %s, %d s" % (title, seconds))
    b = vmbench.Bench(build, prog=prog, watchdog=0, sim_kest=False)
    # A fresh NAND: the boot check keeps the voice directories.
    os.makedirs(b.file("/tmp"), exist_ok=True)
    open(b.file("/tmp/new_nand"), "w").close()
    with b:
        os.makedirs(b.file("/mnt/nand1/msg"), exist_ok=True)
        os.makedirs(b.file("/mnt/nand2"), exist_ok=True)
        with open(b.file("/var/bench/freekb"), "w") as f:
            f.write("/mnt/nand1/msg 500000\n/mnt/nand2 500000\n")
        k = Kest(b)
        try:
            kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0], settle=0.3)
            r = random.Random(1)
            music = bytes(r.randrange(0, 0xFF) for _ in range(80000))
            with open(b.file("/mnt/nand1/msg/1_3.sys"), "wb") as f:
                f.write(music)
            # Connected in channel order: the DSP's channels are 0 to 7 alike.
            for ch in range(8):
                if ch in plays or ch in records:
                    k.order(CALL_IDS[ch], KLP_ORD_CONNECT, connect_ies(2 if ch in plays else 1, codec), slot=ch)
                    time.sleep(0.3)
            pid = host_pid(b)
            t0, c0 = time.monotonic(), cpu_ticks(pid)
            w0 = thread_wakeups(pid, "_RecordMsg")
            for ch in records:
                k.order(CALL_IDS[ch], KLP_ORD_RECORD_START, record_ies(40 + ch), slot=ch)
            for ch in plays:
                k.order(CALL_IDS[ch], KLP_ORD_MOH_PLAY_START, [KLP_MSG_TYPE_GREETING, 0, 3, 1], slot=ch)
            if flood:
                count, ms, share = flood
                time.sleep(2)
                ans = k.cmd("flood %d %d %.2f" % (count, ms, share), timeout=ms / 1000.0 + 60)
                assert ans.startswith("ok"), ans
                time.sleep(max(0, seconds - 2 - ms / 1000.0))
            else:
                time.sleep(seconds)
            t1, c1 = time.monotonic(), cpu_ticks(pid)
            w1 = thread_wakeups(pid, "_RecordMsg")
            n = len(k.events())
            stopped = {}
            ticks_clear(b)
            for ch in plays:
                stopped[ch] = time.monotonic()
                k.order(CALL_IDS[ch], KLP_ORD_PLAY_STOP, [KLP_MSG_TYPE_GREETING, 0, 3, 1], slot=ch)
            for ch in records:
                stopped[ch] = time.monotonic()
                k.order(CALL_IDS[ch], KLP_ORD_RECORD_STOP, [KLP_MSG_TYPE_USER, 0, 40 + ch], slot=ch)
            if plays:
                k.wait_code(KLP_EVT_PLAY_ENDED, count=len(plays), after=n, timeout=20)
            if records:
                k.wait_code(KLP_EVT_RECORD_ENDED, count=len(records), after=n, timeout=20)
            ticks = ticks_read(b)
            ends = [(at, m) for at, m in k.timed_events()[n:] if len(m) >= KLP_HDR_LEN and m[KLP_CODE] == KLP_EVT_PLAY_ENDED]
            # From each stop order to its 164 or 162, under the channel's call id.
            answers = []
            for ch, t in stopped.items():
                code = KLP_EVT_PLAY_ENDED if ch in plays else KLP_EVT_RECORD_ENDED
                got = [at for at, m in k.timed_events()[n:] if len(m) >= KLP_HDR_LEN and m[KLP_CODE] == code and m[:4] == CALL_IDS[ch]]
                if got:
                    answers.append((got[0] - t) * 1000)
            busy = len(plays) + len(records)
            ms = (c1 - c0) / CLK_TCK * 1000 / (t1 - t0)
            print("   CPU:                  %.2f ms per s in all, %.2f per channel" % (ms, ms / busy))
            late, lmax, under, ack, amax, tail, ans, smax = [], 0, 0, [], 0, [], [], 0
            per_channel = []
            for ch in plays:
                v, cmds = report(b, ch, n)
                late.append(v.get("late_p99_ms", 0))
                lmax = max(lmax, v.get("late_max_ms", 0))
                under += v.get("underruns", 0)
                per_channel.append(v.get("underruns", 0))
                ack.append(v.get("ack_to_cmd_p99_us", 0))
                amax = max(amax, v.get("ack_to_cmd_max_us", 0))
                # The channel's 164 comes under its call id.
                mine = [at for at, m in ends if m[:4] == CALL_IDS[ch]]
                if cmds and mine:
                    tail.append(max(0.0, (mine[0] - cmds[-1] / 1000.0) * 1000))
            for ch in records:
                v, _ = report(b, ch, n)
                ans.append(v.get("rec_answer_p99_ms", 0))
                smax = max(smax, v.get("rec_answer_max_ms", 0))
            if plays:
                print("   frame lateness (DSP): p99 %d ms (worst channel), max %d ms, %d underruns"
                      % (max(late), lmax, under))
            if flood:
                ended = sum(1 for ch in plays if any(m[:4] == CALL_IDS[ch] for _, m in ends))
                print("   underruns by channel: %s; %d of %d plays ended with their 164"
                      % (" ".join(str(u) for u in per_channel), ended, len(plays)))
                print("   answer to next frame: p99 %d us (worst channel), max %d us" % (max(ack), amax))
                if tail:
                    print("   last frame to 164:    %.1f ms median, %.1f ms max"
                          % (sorted(tail)[len(tail) // 2], max(tail)))
            if answers:
                print("   stop order to its end: %.1f ms median, %.1f ms max"
                      % (sorted(answers)[len(answers) // 2], max(answers)))
            if records:
                print("   receive-thread stalls: answer p99 %d ms (worst channel), max %d ms" % (max(ans), smax))
            print(ticks_line("while stopped", ticks))
            if w0 is not None and w1 is not None:
                print("   record thread:        %.1f wake-ups per s" % ((w1 - w0) / (t1 - t0)))
            if plays and not records and codec == 0 and not flood:
                release(b, k, plays)
        finally:
            k.close()


def release(b, k, plays):
    """The plays again, then one channel-state order asks every channel
    free: the main loop's ticks while their plays are released."""
    for ch in plays:
        k.order(CALL_IDS[ch], KLP_ORD_MOH_PLAY_START, [KLP_MSG_TYPE_GREETING, 0, 3, 1], slot=ch)
    time.sleep(2)
    n = len(k.events())
    ticks_clear(b)
    at = time.monotonic()
    k.order(CALL_IDS[0], KLP_ORD_CHANNEL_STATE, [1] * 8, slot=0)
    k.wait_code(KLP_EVT_CHANNEL_STATE, count=1, after=n, timeout=20)
    answered = (time.monotonic() - at) * 1000
    # The released plays end on their own threads, each within its ten
    # frames of silence.
    time.sleep(1.0)
    print("   state order releasing %d plays: answered in %.1f ms" % (len(plays), answered))
    print(ticks_line("while released", ticks_read(b)))


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_wakeups(pid, prefix):
    """Context switches of the board's thread whose name starts so, or None."""
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if not f.read().startswith(prefix[:15]):
                    continue
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                n = 0
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        n += int(line.split()[1])
                return n
    except OSError:
        pass
    return None


LOADS = (("8 channels playing, 20 ms frames", range(8), (), 0),
         ("8 channels playing, codec 4 at 30 ms", range(8), (), 4),
         ("4 channels recording, 4 playing", range(4, 8), range(4), 0))


FLOOD = (200000, 12000, 0.3)


def run(build, seconds=60, prog="vmboard", host_pid=None, loads=LOADS, flood=True):
    rc = 0
    for title, plays, records, codec in loads:
        try:
            load(build, prog, title, list(plays), list(records), codec, seconds, host_pid)
        except (vmbench.BenchError, AssertionError) as e:
            print("   the bench failed: %s" % str(e).splitlines()[0])
            rc = 1
    if flood:
        try:
            load(build, prog, "8 channels playing, %d datagrams in %d s at port 5588 (%d %% sealed orders)"
                 % (FLOOD[0], FLOOD[1] // 1000, FLOOD[2] * 100), list(range(8)), [], 0,
                 max(seconds, FLOOD[1] // 1000 + 4), host_pid, flood=FLOOD)
        except (vmbench.BenchError, AssertionError) as e:
            print("   the bench failed: %s" % str(e).splitlines()[0])
            rc = 1
    return rc
