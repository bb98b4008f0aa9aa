"""Playback on the bench with sim-kest and sim-dsp: after a TX connect the
board plays a user message to the DSP paced by its answers, and the DSP's
capture and the RTP it sends toward the relay address hold exactly the
file's voice, ended once with 164; a message plays after its own preamble
only, its tail is cut, and it is paused and rewound."""

import os
import random
import socket
import struct
import subprocess
import time
import unittest

import kalipbench
import vmbench
from kalipbench import CALL_IDS, Kest
from test_voice_connect import ie
from test_voice_dsp_startup import dsp_log

BUILD = vmbench.build_arg()
RELAY = "16.0.0.1"
SSRC = [0x11, 0x22, 0x33, 0x44]


def tx(codec=0, interval=1):
    return (ie(26, 1, 2) + ie(2, 10, 10, 10, 50) + ie(23, 0x9C, 0x40) + ie(27, codec) + ie(44, interval) +
            ie(82, *SSRC))


def voice(n, seed):
    """Bytes that never make a silent frame and whose every stretch of a few
    dozen bytes is found once: a played piece shows where it came from."""
    r = random.Random(seed)
    return bytes(r.randrange(0, 0xFF) for _ in range(n))


def usr(v, pre=b"empty", skip=0):
    h = bytearray(132)
    h[44:44 + len(pre) + 1] = pre + b"\0"
    h[84] = skip
    return bytes(h) + v


def silence(n):
    return b"\xff" * n


def padded(v, frame):
    return v + silence(-len(v) % frame)


def wav_data(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:12]
    i = 12
    while i + 8 <= len(data):
        size = struct.unpack_from("<I", data, i + 4)[0]
        if data[i:i + 4] == b"data":
            return data[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    raise AssertionError("no data chunk in %s" % path)


class Report:
    """sim-dsp's play log of one channel."""

    def __init__(self, text):
        self.values, self.cmds, self.frames, self.plays = {}, [], [], []
        for line in text.splitlines():
            f = line.split()
            if f[0] == "cmd":
                self.cmds.append((int(f[1]), int(f[2], 16), int(f[3]), int(f[4])))
            elif f[0] == "frame":
                self.frames.append((int(f[1]), int(f[2])))
            elif f[0] == "play":
                self.plays.append(int(f[1]))
            else:
                self.values[f[0]] = int(f[1])


class PlayBench(unittest.TestCase):
    """A registered board on the bench and the means to play and look."""

    def bench(self):
        b = vmbench.Bench(BUILD, dsp_args=["--log"])
        os.makedirs(b.file("/tmp"), exist_ok=True)
        open(b.file("/tmp/new_nand"), "w").close()
        b.__enter__()
        self.addCleanup(b.__exit__, None, None, None)
        if b.sim("sim-kest") is None:
            self.skipTest("no sim-kest in this build")
        for d in ("/mnt/nand1/msg", "/mnt/nand2"):
            os.makedirs(b.file(d), exist_ok=True)
        k = Kest(b)
        self.addCleanup(k.close)
        kalipbench.register(k, ies=kalipbench.CALL_SERVER, end_id=CALL_IDS[0])
        self.files = 0
        return b, k

    def put(self, b, path, data):
        with open(b.file(path), "wb") as f:
            f.write(data)

    def listener(self, b, ch):
        s = b.peer_socket()
        self.addCleanup(s.close)
        s.bind((RELAY, 50000 + 4 * ch))
        return s

    def connect(self, b, k, ch, codec=0, interval=1, ies=None):
        """A connect order; returns once the DSP has the channel's voice
        options (the last command of a connect)."""
        n0 = len(dsp_log(b))
        k.order(CALL_IDS[ch], 0x42, ies or tx(codec, interval), slot=ch)
        deadline = vmbench.Deadline(b, 10)
        while deadline.left() > 0:
            if any(c[0] == 0x8001 for c in dsp_log(b)[n0:]):
                return
            time.sleep(0.05)
        self.fail("the connect of channel %d did not reach the DSP" % ch)

    def play(self, k, ch, body, code=0xA3):
        n = len(k.events())
        k.order(CALL_IDS[ch], code, body, slot=ch)
        return n

    def ends(self, k, ch, n, code=0xA4, count=1, timeout=20):
        got = k.wait_code(code, count=count, after=n, timeout=timeout)
        return [kalipbench.elements(m) for m in got]

    def no_more(self, k, n, code, count, wait=0.5, trace=None):
        time.sleep(wait)
        got = [m for m in k.events()[n:] if len(m) >= 9 and m[6] == code]
        self.assertEqual(len(got), count, ([kalipbench.elements(m).hex() for m in got], trace and trace()))

    def dsp_file(self, b, what, ch):
        """What sim-dsp writes on request: a capture (WAV) or a play log."""
        self.files += 1
        path = b.file("/tmp/%s-%d" % (what, self.files))
        b.sim_input("sim-dsp", "%s %s %s" % (what, ch, path))
        deadline = vmbench.Deadline(b, 10)
        while not os.path.exists(path) and deadline.left() > 0:
            time.sleep(0.02)
        self.assertTrue(os.path.exists(path), "sim-dsp wrote no %s" % what)
        return path

    def captured(self, b, ch="last"):
        return wav_data(self.dsp_file(b, "capture", ch))

    def report(self, b, ch="last"):
        with open(self.dsp_file(b, "playlog", ch)) as f:
            return Report(f.read())

    def plays(self, b, ch="last"):
        """The captured bytes of each play of a channel."""
        data, rep = self.captured(b, ch), self.report(b, ch)
        cuts = rep.plays + [len(data)]
        return [data[cuts[i]:cuts[i + 1]] for i in range(len(rep.plays))]

    def played_until(self, b, before, pred, what, timeout=60):
        """Waits until play number before (from 0) of the last played
        channel holds pred: the play ordered when it had that many."""
        deadline = vmbench.Deadline(b, timeout)
        while True:
            plays = self.plays(b)
            if len(plays) > before and pred(plays[before]):
                return
            self.assertGreater(deadline.left(), 0, "not " + what)
            time.sleep(0.1)

    def rtp(self, s, count, timeout=10):
        out = []
        deadline = time.monotonic() + timeout
        while len(out) < count and time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                out.append(s.recv(2048))
            except socket.timeout:
                break
        return out

    def board_threads(self, b):
        r = b.board_run(["/bin/sh", "-c", "ls /proc/%d/task | wc -l" % b.board_pid])
        return int(r.stdout.strip() or 0)


class VoicePlay(PlayBench):
    def test_user_message_frames_pacing_rtp_and_one_event(self):
        b, k = self.bench()
        s = self.listener(b, 3)
        self.connect(b, k, 3)
        v = voice(16040, 17)
        self.put(b, "/mnt/nand1/msg/17.usr", usr(v))
        n0 = len(dsp_log(b))
        with vmbench.WaitSampler(b) as waits:
            n = self.play(k, 3, [1, 0, 17])
            self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 17])])
        self.no_more(k, n, 0xA4, 1)
        # File bytes 132 on, padded to a whole frame, then ten silent frames.
        want = padded(v, 160) + silence(1600)
        path = self.dsp_file(b, "capture", "last")
        self.assertEqual(wav_data(path), want)
        info = subprocess.run(["soxi", path], capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertRegex(info.stdout, r"Sample Rate\s*:\s*8000")
        self.assertRegex(info.stdout, r"Channels\s*:\s*1\b")
        self.assertRegex(info.stdout, r"u-law")
        rep = self.report(b)
        self.assertEqual(set((fc, ln) for _, fc, ln, _ in rep.cmds), {(0x9403, 180)})
        self.assertEqual(len(rep.cmds), 111)
        # Frame offsets run on; the silent frames follow the end of the file
        # (which took a count of its own) without overlap.
        offs = [off for _, _, _, off in rep.cmds]
        self.assertEqual(offs[:101], [160 * i for i in range(101)])
        self.assertEqual([b - a for a, b in zip(offs[101:], offs[102:])], [160] * 9)
        self.assertGreater(offs[101], offs[100])
        self.assertEqual(rep.values["stray_fragments"], 0)
        # Paced by the DSP's answers: one frame per 20 ms once its playout
        # buffer (three frames) is full; frames late by the CPU the board
        # and the DSP's stand-in waited for stretch it by that much.
        t = [c[0] for c in rep.cmds]
        pace = (t[100] - t[3]) / 97
        self.assertGreaterEqual(pace, 17, t[:10])
        self.assertLessEqual(pace, 30 + waits.ms() / 97, (waits.ms(), t[:10]))
        # After the frames: the drain, voice-over-packet mode, the disable.
        log = dsp_log(b)[n0:]
        fcs = [c[0] for c in log]
        last = max(i for i, fc in enumerate(fcs) if fc == 0x9403)
        rest = log[last + 1:]
        rfcs = [c[0] for c in rest]
        self.assertIn(0x9405, rfcs)
        mode = rfcs.index(0x9400, rfcs.index(0x9405))
        self.assertEqual(rest[mode][2][1], 0x0400)
        dis = rfcs.index(0x8000, mode)
        self.assertEqual(rest[dis][2][1], 0)
        # The same frames went out as RTP toward the relay.
        pkts = self.rtp(s, 111)
        self.assertEqual(len(pkts), 111)
        seq0, ts0 = struct.unpack_from(">HI", pkts[0], 2)
        for i, p in enumerate(pkts):
            self.assertEqual(p[0], 0x80)
            self.assertEqual(p[1] & 0x7F, 0)
            seq, ts, ssrc = struct.unpack_from(">HII", p, 2)
            self.assertEqual(seq, (seq0 + i) & 0xFFFF)
            self.assertEqual(ts, (ts0 + 160 * i) & 0xFFFFFFFF)
            self.assertEqual(ssrc, 0x11223344)
        self.assertEqual(b"".join(p[12:] for p in pkts), want)

    def test_preamble_tail_cut_pause_and_rewind(self):
        b, k = self.bench()
        self.connect(b, k, 3)
        pre, msg = voice(800, 1), voice(1600, 2)
        self.put(b, "/mnt/nand1/msg/17.pre", pre)
        self.put(b, "/home/config1", b"settings of the board")
        self.put(b, "/mnt/nand1/msg/17.usr", usr(msg, b"/mnt/nand1/msg/17.pre"))
        n = self.play(k, 3, [1, 0, 17])
        self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 17])])
        self.no_more(k, n, 0xA4, 1, wait=0.2)
        # Its own preamble: played first, the message follows at once.
        self.assertEqual(self.plays(b)[-1], pre + msg + silence(1600))
        self.put(b, "/mnt/nand1/msg/17.usr", usr(msg, b"/home/config1"))
        n = self.play(k, 3, [1, 0, 17])
        self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 17])])
        self.assertEqual(self.plays(b)[-1], msg + silence(1600))

        # Skip byte 2 on six seconds: 201 frames of voice.
        six = voice(48000, 3)
        self.put(b, "/mnt/nand1/msg/18.usr", usr(six, skip=2))
        n = self.play(k, 3, [1, 0, 18])
        self.assertEqual(self.ends(k, 3, n), [bytes([1, 0, 18])])
        self.assertEqual(self.plays(b)[-1], six[:32160] + silence(1600))

        # Paused: silent frames, the position stays. Rewound by byte 1 (two
        # seconds) while paused: the file is sought to the played bytes less
        # 16,000, counted from the file's start (its header included).
        ten = voice(80000, 4)
        self.put(b, "/mnt/nand1/msg/19.usr", usr(ten))
        before = len(self.plays(b))
        n = self.play(k, 3, [1, 0, 19])
        self.played_until(b, before, lambda got: len(got) >= 24000, "three seconds played")
        k.order(CALL_IDS[3], 0xB3, [1], slot=3)
        self.played_until(b, before, lambda got: got.endswith(silence(1600)), "half a second of pause")
        k.order(CALL_IDS[3], 0xB4, [1], slot=3)
        time.sleep(0.2)
        k.order(CALL_IDS[3], 0xB3, [0], slot=3)
        self.assertEqual(self.ends(k, 3, n, timeout=30), [bytes([1, 0, 19])])
        got = self.plays(b)[-1]
        frames = [got[i:i + 160] for i in range(0, len(got), 160)]
        first = next(i for i, f in enumerate(frames) if f == silence(160))
        resume = next(i for i in range(first, len(frames)) if frames[i] != silence(160))
        self.assertGreaterEqual(resume - first, 10)   # half a second of pause
        at = 160 * first   # voice bytes played before the pause
        self.assertEqual(got[:at], ten[:at])
        # The frame the pause order met on its way may have gone out
        # uncounted: the rewind lands 16,132 bytes back, or one frame more.
        tail = b"".join(frames[resume:])
        back = ten.find(tail[:64])
        self.assertIn(at - back, (16132, 16292), (at, back))
        self.assertEqual(tail, padded(ten[back:], 160) + silence(1600))


if __name__ == "__main__":
    vmbench.run_tests()
