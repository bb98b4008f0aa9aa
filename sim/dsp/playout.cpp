// The DSP stand-in's played channels: what each got, frame by frame, how
// late the frames came for the playout, and the RTP stream the DSP sends
// of them to the connection's far end.
#include "sim/dsp/conn.h"
#include "sim/dsp/simdsp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simdsp {

namespace {

// Byte off of a command (off >= 6) from its parameter words, low byte first.
u8 byte_at(const Cmd &c, u32 off) { return (u8)(c.word(off & ~1u) >> ((off & 1) * 8)); }

void put16(std::vector<u8> &b, u16 v)
{
    b.push_back((u8)v);
    b.push_back((u8)(v >> 8));
}

void put32(std::vector<u8> &b, u32 v)
{
    put16(b, (u16)v);
    put16(b, (u16)(v >> 16));
}

void put_be(u8 *p, u32 v, int n)
{
    for (int i = 0; i < n; i++) p[i] = (u8)(v >> (8 * (n - 1 - i)));
}

// Written beside the target, then renamed: a reader never sees half a file.
bool write_whole(const std::string &path, const std::vector<u8> &data)
{
    const std::string tmp = path + ".part";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

void Dsp::capture_cmd(Chan &ch, u16 id, const Cmd &c)
{
    CapState &cs = caps_[id];
    const long long now = now_ms();
    if (ch.ackUs >= 0) {
        cs.cap.ackToCmdUs.push_back((u32)(now_us() - ch.ackUs));
        ch.ackUs = -1;
    }
    if (c.fc == 0x9403 && c.len == 16) {
        // The next 8 bytes of a split frame, from command byte 8.
        cs.cap.cmds.push_back({now, c.fc, c.len, 0});
        if (!cs.frameLeft) {
            cs.cap.strayFragments++;
            return;
        }
        const u32 n = std::min<u32>(8, cs.frameLeft);
        for (u32 i = 0; i < n; i++) {
            const u8 b = byte_at(c, 8 + i);
            cs.frame.push_back(b);
            cs.cap.bytes.push_back(b);
        }
        cs.frameLeft -= n;
        if (!cs.frameLeft) frame_done(ch, id, cs, now);
        return;
    }
    // A frame or its first piece: the speech-frame header at byte 12
    // (frame offset, marker, frame length), the data from byte 20.
    const u32 offset = (u32)byte_at(c, 12) | (u32)byte_at(c, 13) << 8 | (u32)byte_at(c, 14) << 16 |
                       (u32)byte_at(c, 15) << 24;
    cs.cap.cmds.push_back({now, c.fc, c.len, offset});
    if (cs.frameLeft) {
        // A split frame whose rest never came: it is played as it is.
        cs.frameLeft = 0;
        frame_done(ch, id, cs, now);
    }
    cs.frame.clear();
    const u32 n = c.len > 20 ? c.len - 20u : 0;
    for (u32 i = 0; i < n; i++) {
        const u8 b = byte_at(c, 20 + i);
        cs.frame.push_back(b);
        cs.cap.bytes.push_back(b);
    }
    const u32 flen = (u32)byte_at(c, 18) | (u32)byte_at(c, 19) << 8;
    if (c.fc == 0x9402 && flen > n) cs.frameLeft = flen - n;
    else frame_done(ch, id, cs, now);
}

void Dsp::frame_done(Chan &ch, u16 id, CapState &cs, long long at)
{
    cs.cap.frameMs.push_back(at);
    const long long step = ch.interval ? ch.interval : 20;
    if (cs.base < 0) {
        cs.base = at;
        cs.index = 0;
    }
    const long long due = cs.base + (long long)cs.index * step;
    u32 late = 0;
    if (at > due) {
        // The playout ran dry: it goes on from this frame.
        late = (u32)(at - due);
        cs.cap.underruns++;
        cs.base = at - (long long)cs.index * step;
    }
    cs.cap.lateMs.push_back(late);
    cs.index++;
    send_rtp(ch, id, cs.frame);
    cs.frame.clear();
}

void Dsp::send_rtp(Chan &ch, u16 id, const std::vector<u8> &frame)
{
    const ChanView *v = conns_->peek(id);
    if (!v || !v->ipHdr || v->dstPort == 0 || frame.empty()) return;
    u32 src = 0;
    std::memcpy(&src, v->srcIp.data(), 4);
    if (ch.rtpFd < 0 || ch.rtpSrcIp != src || ch.rtpSrcPort != v->srcPort) {
        close_rtp(ch);
        ch.rtpFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (ch.rtpFd < 0) return;
        // The board's address is not this namespace's own: the stream
        // goes out from it all the same, as the DSP's does.
        const int one = 1;
        if (setsockopt(ch.rtpFd, SOL_IP, IP_TRANSPARENT, &one, sizeof one) != 0)
            (void)setsockopt(ch.rtpFd, SOL_IP, IP_FREEBIND, &one, sizeof one);
        (void)setsockopt(ch.rtpFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = src;
        me.sin_port = htons(v->srcPort);
        if (bind(ch.rtpFd, (sockaddr *)&me, sizeof me) != 0) {
            // Sent from an address of this namespace instead.
            close(ch.rtpFd);
            ch.rtpFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (ch.rtpFd < 0) return;
        }
        ch.rtpSrcIp = src;
        ch.rtpSrcPort = v->srcPort;
    }
    if (v->vopena.size() != ch.rtpOps) {
        // A new RTP header: the stream goes on from its numbers.
        ch.rtpOps = v->vopena.size();
        ch.rtpSeq = v->rtpSeq;
        ch.rtpTs = v->rtpTs;
    }
    u8 pkt[12 + 720];
    const size_t n = std::min<size_t>(frame.size(), 720);
    pkt[0] = 0x80;
    pkt[1] = v->pt & 0x7F;
    put_be(pkt + 2, ch.rtpSeq, 2);
    put_be(pkt + 4, ch.rtpTs, 4);
    put_be(pkt + 8, v->ssrc, 4);
    std::memcpy(pkt + 12, frame.data(), n);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, v->dstIp.data(), 4);
    to.sin_port = htons(v->dstPort);
    if (sendto(ch.rtpFd, pkt, 12 + n, MSG_DONTWAIT | MSG_NOSIGNAL, (sockaddr *)&to, sizeof to) == (ssize_t)(12 + n))
        caps_[id].cap.rtpSent++;
    ch.rtpSeq++;
    ch.rtpTs += (u32)n;
}

void Dsp::close_rtp(Chan &ch)
{
    if (ch.rtpFd >= 0) close(ch.rtpFd);
    ch.rtpFd = -1;
    ch.rtpOps = (size_t)-1;
}

void Dsp::withhold_acks(bool on)
{
    std::lock_guard<std::mutex> g(mu_);
    withholdAcks_ = on;
    wake();
}

Dsp::Capture Dsp::capture(u16 chnl) const
{
    std::lock_guard<std::mutex> g(mu_);
    auto it = caps_.find(chnl);
    return it == caps_.end() ? Capture{} : it->second.cap;
}

void Dsp::clear_capture(u16 chnl)
{
    std::lock_guard<std::mutex> g(mu_);
    for (auto &kv : caps_)
        if (chnl == 0xFFFF || kv.first == chnl) {
            kv.second.cap = Capture{};
            kv.second.frame.clear();
            kv.second.frameLeft = 0;
            kv.second.base = -1;
            kv.second.index = 0;
        }
}

u16 Dsp::last_played() const
{
    std::lock_guard<std::mutex> g(mu_);
    return lastPlayed_;
}

bool Dsp::write_capture_wav(u16 chnl, const std::string &path) const
{
    const Capture c = capture(chnl);
    const u32 n = (u32)c.bytes.size();
    // RIFF, a format chunk of 18 bytes (mu-law, 1 channel, 8000 Hz, 8 bits),
    // the sample count and the data.
    std::vector<u8> w;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    put32(w, 4 + 26 + 12 + 8 + n + (n & 1));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(w, 18);
    put16(w, 7);
    put16(w, 1);
    put32(w, 8000);
    put32(w, 8000);
    put16(w, 1);
    put16(w, 8);
    put16(w, 0);
    w.insert(w.end(), {'f', 'a', 'c', 't'});
    put32(w, 4);
    put32(w, n);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put32(w, n);
    w.insert(w.end(), c.bytes.begin(), c.bytes.end());
    if (n & 1) w.push_back(0);
    return write_whole(path, w);
}

namespace {
// The 99th percentile (nearest rank) and the largest of a list.
std::pair<u32, u32> p99_max(std::vector<u32> v)
{
    if (v.empty()) return {0, 0};
    std::sort(v.begin(), v.end());
    return {v[(v.size() * 99 + 99) / 100 - 1], v.back()};
}
} // namespace

bool Dsp::write_capture_report(u16 chnl, const std::string &path) const
{
    const Capture c = capture(chnl);
    const StreamTimes st = stream_times(chnl);
    const auto late = p99_max(c.lateMs);
    const auto ack = p99_max(c.ackToCmdUs);
    std::vector<u32> answer;
    for (size_t i = 0; i < st.sent.size() && i < st.answered.size(); i++)
        answer.push_back(st.answered[i] > st.sent[i] ? (u32)(st.answered[i] - st.sent[i]) : 0);
    const auto ans = p99_max(answer);
    std::string out;
    char line[128];
    auto add = [&](const char *fmt, auto... a) {
        std::snprintf(line, sizeof line, fmt, a...);
        out += line;
    };
    add("channel %u\n", (unsigned)chnl);
    add("bytes %zu\n", c.bytes.size());
    add("frames %zu\n", c.frameMs.size());
    add("underruns %u\n", c.underruns);
    add("late_p99_ms %u\n", late.first);
    add("late_max_ms %u\n", late.second);
    add("ack_to_cmd_p99_us %u\n", ack.first);
    add("ack_to_cmd_max_us %u\n", ack.second);
    // A recording channel: how long the board took to answer its voice.
    add("rec_indications %zu\n", st.sent.size());
    add("rec_unanswered %u\n", st.unanswered);
    add("rec_answer_p99_ms %u\n", ans.first);
    add("rec_answer_max_ms %u\n", ans.second);
    add("stray_fragments %u\n", c.strayFragments);
    add("rtp_sent %u\n", c.rtpSent);
    for (u32 at : c.plays) add("play %u\n", at);
    for (const Arrival &a : c.cmds) add("cmd %lld %04x %u %u\n", a.ms, (unsigned)a.fc, (unsigned)a.len, a.offset);
    for (size_t i = 0; i < c.frameMs.size(); i++)
        add("frame %lld %u\n", c.frameMs[i], i < c.lateMs.size() ? c.lateMs[i] : 0u);
    return write_whole(path, std::vector<u8>(out.begin(), out.end()));
}

} // namespace simdsp
