// The DSP stand-in: link socket, command decoding, answers, voice streams,
// playout pacing, PHY model and fault injection.
#include "sim/dsp/simdsp.h"
#include "sim/dsp/conn.h"
#include "sim/dsp/periph.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace simdsp {

namespace {

// Built byte by byte, low byte first, so the pointer needs no alignment and the host's byte order
// plays no part.
u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
void wr16(u8 *p, u16 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
// The top byte is widened to u32 before the shift: as a plain int, a value of 0x80 or more would
// be shifted into the sign bit.
u32 rd32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

void push16(std::vector<u8> &b, u16 v)
{
    b.push_back((u8)v);
    b.push_back((u8)(v >> 8));
}

// G.711 mu-law: sign, 3-bit exponent and 4-bit mantissa, all inverted. For 1000 the biased value
// is 1132 (0x46C), whose highest set bit is 0x400, so the exponent is 3, the mantissa is (1132 >>
// 6) & 15 = 1, and the result is ~0x31 = 0xCE. Zero gives 0xFF, the byte used for silence
// elsewhere.
u8 mulaw(int sample)
{
    const int bias = 0x84, clip = 32635;
    int sign = sample < 0 ? 0x80 : 0;
    if (sample < 0) sample = -sample;
    // Clipped before the bias is added, so the sum is at most 32635 + 132 = 32767 and its highest
    // bit is at most 0x4000, where the search below begins.
    if (sample > clip) sample = clip;
    sample += bias;
    int exp = 7;
    for (int mask = 0x4000; (sample & mask) == 0 && exp > 0; mask >>= 1) exp--;
    int mant = (sample >> (exp + 3)) & 0x0F;
    return (u8)~(sign | exp << 4 | mant);
}

// PHY register numbers and bits.
enum : u16 {
    BMCR = 0, BMSR = 1, ANAR = 4, ANLPAR = 5,
    BMCR_RESET = 0x8000, BMCR_SPEED = 0x2000, BMCR_ANEN = 0x1000, BMCR_ANRESTART = 0x0200, BMCR_DUPLEX = 0x0100,
    BMSR_LINK = 0x0004, BMSR_ANDONE = 0x0020,
};

// Sets the registers alone. The partner, its abilities and a running reset are kept, so a caller
// follows up with phy_settle or sets up the reset itself.
void phy_defaults(Phy &p)
{
    std::memset(p.regs, 0, sizeof p.regs);
    p.regs[BMCR] = BMCR_ANEN | BMCR_SPEED | BMCR_DUPLEX;
    p.regs[BMSR] = 0x7809;
    p.regs[2] = 0x0007;
    p.regs[3] = 0xC0F1;
    p.regs[ANAR] = 0x01E1;
}

// Link and negotiation state from the control register and the partner.
void phy_settle(Phy &p)
{
    // The link bits and the partner's abilities are cleared first and worked out anew, so an early
    // return leaves the link down. That is what a missing partner or a reset in progress must
    // show.
    u16 &sr = p.regs[BMSR];
    sr &= (u16)~(BMSR_LINK | BMSR_ANDONE);
    p.regs[ANLPAR] = 0;
    if (!p.partner || p.resetLeft) return;
    if (p.regs[BMCR] & BMCR_ANEN) {
        p.regs[ANLPAR] = p.partnerAbility;
        // Negotiation succeeds when both sides share at least one of these ability bits. Otherwise
        // the partner's abilities can still be read, but neither link nor completion is reported.
        if (p.regs[ANAR] & p.partnerAbility & 0x01E0) sr |= BMSR_LINK | BMSR_ANDONE;
    } else {
        // Forced mode: up when the partner can do the forced speed.
        bool fast = p.regs[BMCR] & BMCR_SPEED;
        // Either bit of the pair is enough. A partner offering just 0x0060 gives no link when the
        // fast speed is forced.
        u16 need = fast ? 0x0180 : 0x0060;
        if (p.partnerAbility & need) sr |= BMSR_LINK;
    }
}

} // namespace

Dsp::Dsp() : periph_(std::make_unique<Periph>(*this)), conns_(std::make_unique<ConnState>(*this))
{
    for (Phy &p : phys_) {
        phy_defaults(p);
        phy_settle(p);
    }
}

Dsp::~Dsp() { stop(); }

// The steady clock does not jump when the system time is set, so deadlines stay valid. The values
// are for comparing with each other, not for telling the time of day.
long long Dsp::now_ms() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

long long Dsp::now_us() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Dsp::start(const std::string &path)
{
    stop();
    // A sequenced-packet socket keeps message boundaries, so one recv in run() yields one whole
    // packet and no reassembly is needed.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below needs room for the terminating zero.
    if (path.size() >= sizeof sa.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail.
    unlink(path.c_str());
    if (bind(fd, (sockaddr *)&sa, sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    // The thread comes last: run() reads the listening socket, the wake pipe and the run flag from
    // its first round on.
    path_ = path;
    listen_ = fd;
    run_ = true;
    th_ = std::thread([this] { run(); });
    return true;
}

void Dsp::stop()
{
    // The exchange lets one caller through per start, so stopping twice, or destroying a stopped
    // object, does nothing.
    if (!run_.exchange(false)) return;
    char c = 1;
    (void)!write(wake_[1], &c, 1);
    // Joined without holding mu_, which the thread needs to finish its round. The descriptors are
    // closed after this, when nothing polls them any more.
    if (th_.joinable()) th_.join();
    if (client_ >= 0) close(client_);
    client_ = -1;
    close(listen_);
    listen_ = -1;
    {
        std::lock_guard<std::mutex> g(mu_);
        for (auto &kv : chans_) close_rtp(kv.second);
    }
    close(wake_[0]);
    close(wake_[1]);
    // wake() tests for -1, so a control used after the stop does not write into a closed
    // descriptor.
    wake_[0] = wake_[1] = -1;
    unlink(path_.c_str());
}

void Dsp::run()
{
    std::vector<u8> pkt(65536);
    while (run_) {
        // Without a client its descriptor is -1, which poll ignores.
        pollfd pf[3] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int wait;
        {
            // The lock covers just the computation and is released before poll, so controls can
            // run while the thread sleeps. They call wake() when a change may bring the next
            // deadline forward.
            std::lock_guard<std::mutex> g(mu_);
            wait = wait_ms(now_ms());
        }
        poll(pf, 3, wait);
        if (!run_) break;
        if (pf[2].revents) {
            char b[16];
            // The pipe is emptied, or the next poll would return at once. It is non-blocking, so
            // the loop ends when nothing is left.
            while (read(wake_[0], b, sizeof b) > 0) {}
        }
        // One client is served at a time; another connection stays in the listen queue until this
        // one is gone.
        if ((pf[0].revents & POLLIN) && client_ < 0) {
            int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) client_ = c;
        }
        if (client_ >= 0 && (pf[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(client_, pkt.data(), pkt.size(), MSG_DONTWAIT);
            // Zero bytes or an error counts as the client having left. The channels and their
            // state stay as they are for the next client.
            if (n <= 0) {
                std::lock_guard<std::mutex> g(mu_);
                close(client_);
                client_ = -1;
            } else {
                std::lock_guard<std::mutex> g(mu_);
                handle_packet(pkt.data(), (size_t)n);
            }
        }
        // Due work is looked at in every round, whether a packet, a wake-up or the timeout ended
        // the wait.
        std::lock_guard<std::mutex> g(mu_);
        tick(now_ms());
    }
}

int Dsp::wait_ms(long long now) const
{
    // Until the next thing due: a delayed answer, a streamed frame, a
    // frame played out of the buffer.
    long long next = now + 100;
    for (const Timed &t : later_) next = std::min(next, t.at);
    // tick() does no channel work while silent, so a channel deadline already past would make each
    // wait 0 and spin the loop. A flow-controlled channel still waiting for its answer is left out
    // below for the same reason.
    if (!silent_)
        for (const auto &kv : chans_) {
            const Chan &ch = kv.second;
            if (ch.mode == 1 && !ch.stopped && !(ch.flow && ch.awaitingAnswer)) next = std::min(next, ch.nextMs);
            if (ch.playQueued > 0) next = std::min(next, ch.playNext);
        }
    // A deadline in the past gives 0. A negative timeout would make poll wait without limit.
    return (int)std::max(0LL, next - now);
}

void Dsp::wake()
{
    char c = 1;
    // A full pipe loses this byte without harm: it is readable already, so the thread wakes
    // anyway.
    if (wake_[1] >= 0) (void)!write(wake_[1], &c, 1);
}

// Builds the address block put before the count and buffers of a packet. The host's hardware
// address and interface index are those learnt from the last packet received: what arrived as the
// source at byte 14 goes out as the destination at byte 8.
void Dsp::fill_addr(u8 *a, u16 chnl, u16 kind) const
{
    std::memset(a, 0, kAddrLen);
    wr16(a, 27);
    a[2] = 0x88;
    a[3] = 0x9B;
    std::memcpy(a + 4, ifindex_, 4);
    std::memcpy(a + 8, hostMac_, 6);
    std::memcpy(a + 14, devMac_, 6);
    wr16(a + 20, kind);
    wr16(a + 22, chnl);
}

std::vector<u8> Dsp::make_buf(u8 idx, u8 len, u8 cls, u8 type, u16 fc, const std::vector<u8> &body) const
{
    // body: the command bytes from byte 6 on.
    std::vector<u8> b(kBufLen, 0);
    b[0] = idx;
    b[1] = len;
    b[2] = cls;
    b[3] = type;
    wr16(&b[4], fc);
    // The word count covers the command from byte 6 to its length rounded up to 4. Length 10
    // becomes 12 and gives (12 - 6) / 2 = 3 words; length 0 gives none.
    u32 padded = ((u32)len + 3) & ~3u;
    u32 n = padded > 6 ? (padded - 6) / 2 : 0;
    wr16(&b[6], (u16)n);
    // Command byte 6 lands at buffer byte 8, after the word count. Both the length and the count
    // come from len, not from the body's size, so the caller keeps them in step; a body too long
    // for the buffer is cut.
    for (u32 i = 0; i < body.size() && 8 + i < kBufLen; i++) b[8 + i] = body[i];
    return b;
}

// An unknown number creates a default channel that is not marked used, so the open command may
// still hand out that number and overwrite the entry.
Dsp::Chan &Dsp::chan(u16 id) { return chans_[id]; }

void Dsp::handle_packet(const u8 *p, size_t n)
{
    if (n < kAddrLen + 4) return;
    u32 count = rd32(p + kAddrLen);
    if (count == 0) {   // a target option
        targets_++;
        return;
    }
    // The count in the packet is the sender's claim. It is limited to the buffers that arrived
    // complete and then to kMaxCmds, so the loop stays within the received bytes.
    u32 have = (u32)((n - kAddrLen - 4) / kBufLen);
    if (count > have) count = have;
    if (count > kMaxCmds) count = kMaxCmds;
    const u8 *addr = p;
    std::memcpy(hostMac_, addr + 14, 6);
    std::memcpy(ifindex_, addr + 4, 4);
    std::vector<Cmd> cmds;
    for (u32 i = 0; i < count; i++) {
        const u8 *b = p + kAddrLen + 4 + (size_t)i * kBufLen;
        Cmd c;
        c.kind = rd16(addr + 20);
        c.chnl = rd16(addr + 22);
        c.idx = b[0];
        c.len = b[1];
        c.cls = b[2];
        c.type = b[3];
        c.fc = rd16(b + 4);
        u32 words = rd16(b + 6);
        // Limited to what fits behind the 8 header bytes, or a large count would read into the
        // next buffer.
        if (words > (kBufLen - 8) / 2) words = (kBufLen - 8) / 2;
        for (u32 k = 0; k < words; k++) c.words.push_back(rd16(b + 8 + 2 * k));
        c.msg = msgNo_;
        c.pos = i;
        cmds.push_back(c);
        log_.push_back(c);
    }
    // Advanced once per packet, after the loop: commands sent together share msg and differ in
    // pos.
    msgNo_++;
    logCv_.notify_all();
    if (silent_) return;
    Packet reply;
    fill_addr(reply.addr, rd16(addr + 22), 1);
    // Answers gather in one reply in command order, though a handler may queue or hold a packet of
    // its own instead. Fault rules then look at the function code of the packet's first command,
    // even if the reply answers several.
    for (const Cmd &c : cmds) handle_cmd(addr, c, reply);
    if (!reply.bufs.empty()) queue_packet(std::move(reply), cmds.front().fc);
}

void Dsp::phy_access(const Cmd &c, std::vector<u8> &body, bool &answer)
{
    u8 addr = (u8)(c.word(10) & 31), reg = (u8)(c.word(12) & 31);
    Phy &p = phys_[addr];
    // No PHY at this address: handle_cmd sends no answer at all, and the board has to run into its
    // own timeout.
    if (!p.present) {
        answer = false;
        return;
    }
    if (c.fc == 0x9330) {
        u16 v = c.word(14);
        if (reg == BMCR) {
            if (v & BMCR_RESET) {
                phy_defaults(p);
                p.regs[BMCR] |= BMCR_RESET;
                // Counts reads of the control register, not time. With 2, the first read still
                // shows the reset bit and the second clears it and shows it gone. The all-ones
                // value is never counted down, so a stuck reset does not end.
                p.resetLeft = p.resetStuck ? 0xFFFFFFFFu : 2;
            } else {
                // The restart bit clears itself: negotiation is settled at once below, so it never
                // reads back as set.
                p.regs[BMCR] = (u16)(v & ~BMCR_ANRESTART);
            }
        } else if (reg != BMSR && reg != ANLPAR) {
            // Writes to the status and partner-ability registers are dropped, since phy_settle
            // derives both.
            p.regs[reg] = v;
        }
        phy_settle(p);
        return;
    }
    // Settled again before the read, so a partner changed through phy() since the last access
    // shows up without a register write.
    if (!p.resetLeft) phy_settle(p);
    if (reg == BMCR && p.resetLeft) {
        if (p.resetLeft != 0xFFFFFFFFu && --p.resetLeft == 0) {
            p.regs[BMCR] &= (u16)~BMCR_RESET;
            phy_settle(p);
        }
    }
    // After the zero and status words already in body, the address is at command byte 10, the
    // register at 12 and its value at 16.
    push16(body, addr);
    push16(body, reg);
    push16(body, 0);
    push16(body, p.regs[reg]);
}

void Dsp::handle_cmd(const u8 *, const Cmd &c, Packet &reply)
{
    // The peripheral side sees each command first. What it takes gets no further handling here.
    if (periph_->handle(c, reply)) return;
    std::vector<u8> body;   // from command byte 6
    // Both are asked once up front, because status_of runs several times for one command and its
    // results must agree. The one-time refusal wins over the interval refusal, and that over a
    // status set by a test.
    const u16 once = conns_->take_refusal(c);
    const u16 badInterval = conns_->interval_refusal(c);
    auto status_of = [&](u16 fc) -> u16 {
        if (once && fc == c.fc) return once;
        if (badInterval && fc == c.fc) return badInterval;
        auto it = status_.find(fc);
        return it == status_.end() ? 0 : it->second;
    };
    if (c.cls == 4) {
        // Boot loader: acknowledged on channel 0 with function code 0.
        Packet ack;
        fill_addr(ack.addr, 0, 1);
        push16(body, 0);
        ack.bufs.push_back(make_buf(c.idx, 0, 4, c.type, 0, body));
        // Queued under function code 0, so of the fault rules just those for any code can match
        // this acknowledgement.
        queue_packet(std::move(ack), 0);
        return;
    }
    if (c.type == 5) {
        Chan &ch = chan(c.chnl);
        if (c.fc == 0x9402 || c.fc == 0x9403) {
            // The board's answer to a voice indication. It lets tick() send the next frame of a
            // flow-controlled channel, and its time is later paired by position with the entry in
            // times.sent.
            ch.awaitingAnswer = false;
            ch.times.answered.push_back(now_ms());
        }
        return;
    }
    if ((c.cls == 2 || c.cls == 6) && c.type == 0) {
        push16(body, 0);
        push16(body, status_of(c.fc));
        bool answer = true;
        Chan &ch = chan(c.chnl);
        const bool ok = status_of(c.fc) == 0;
        switch (c.fc) {
        case 0x0010: {
            // The lowest free number: with 0 and 2 in use the new channel is 1.
            u16 id = 0;
            while (chans_.count(id) && chans_[id].used) id++;
            if (ok) {
                // The old entry may still own an RTP socket, which the assignment below would
                // leak. Its capture starts empty as well, so nothing of an earlier call on this
                // number remains.
                close_rtp(chans_[id]);
                chans_[id] = Chan{};
                chans_[id].used = true;
                caps_[id] = CapState{};
            }
            push16(body, id);
            break;
        }
        case 0x0011:
            if (ok) {
                // The channel to close is named by a parameter, not by the packet's address. If
                // both are the same, ch refers to the erased entry from here on and must not be
                // used after the switch. The capture is kept and can be read after the close.
                auto it = chans_.find(c.word(8));
                if (it != chans_.end()) {
                    close_rtp(it->second);
                    chans_.erase(it);
                }
            }
            break;
        case 0x9331:
        case 0x9330:
            body.clear();
            push16(body, 0);
            push16(body, status_of(c.fc));
            if (ok) phy_access(c, body, answer);
            break;
        case 0x8000:
            if (ok && c.word(8) == 0) ch.mode = 3;
            break;
        case 0x8001:
            // The frame time in ms is the high byte: 0x1400 sets 20. Zero keeps the present one.
            if (ok && (c.word(8) >> 8)) ch.interval = c.word(8) >> 8;
            break;
        case 0x9400:
            if (ok) {
                u16 m = c.word(8);
                u8 low = (u8)m;
                ch.codecByte = (u8)(m >> 8);
                // Byte 12 is the fourth parameter word, so shorter forms of the command leave the
                // interval alone, as does a value outside 5 to 90.
                if (c.words.size() > 3 && c.word(12) >= 5 && c.word(12) <= 90) ch.interval = c.word(12);
                if (low == 0x01) {
                    ch.mode = 1;
                    ch.wavPos = 0;
                    ch.wavEnded = false;
                    ch.stopped = false;
                    // The first frame is due one interval after the start, when a real recording
                    // would have filled it.
                    ch.nextMs = now_ms() + ch.interval;
                    ch.awaitingAnswer = false;
                    ch.streamBytes = 0;
                    ch.frameNo = 0;
                    // A source prepared by set_next_source goes to the first recording started
                    // after it, on whichever channel, and is then used up.
                    if (nextSource_.set) {
                        ch.ownSource = true;
                        ch.source = nextSource_.src;
                        ch.toneHz = nextSource_.hz;
                        ch.wav = nextSource_.wav;
                        ch.wavLoop = nextSource_.loop;
                        nextSource_ = NextSource{};
                    }
                } else if (low == 0x02) {
                    ch.mode = 2;
                    lastPlayed_ = c.chnl;
                    CapState &cs = caps_[c.chnl];
                    // No schedule yet: the first frame of this play sets it, so the pause since
                    // the last play does not count as lateness. The captured bytes go on growing,
                    // and plays notes where this play begins among them.
                    cs.base = -1;
                    cs.index = 0;
                    cs.cap.plays.push_back((u32)cs.cap.bytes.size());
                } else {
                    ch.mode = 0;
                }
            }
            break;
        case 0x9404:
            if (ok) ch.flow = c.word(8) != 0;
            break;
        case 0x9402:
        case 0x9403: {
            // A 16-byte command is the tail of a frame split before it.
            if (c.fc == 0x9402 || c.len != 16) ch.played++;
            // A played frame: answered while the playout buffer has room.
            // The fragment of a split frame takes no place of its own.
            capture_cmd(ch, c.chnl, c);
            const bool frame = !(c.fc == 0x9403 && c.len == 16);
            std::vector<u8> b = make_buf(c.idx, 10, c.cls, 2, c.fc, body);
            // An answer also waits when older ones are held, or it would overtake them. With a
            // depth of 2, the third frame's answer is held until tick() has played one out.
            if (!withholdAcks_ && ch.heldAcks.empty() && (!frame || ch.playQueued < playoutDepth_)) {
                if (frame) {
                    // The playout clock starts when the buffer goes from empty to one frame. Later
                    // frames follow on from it.
                    if (ch.playQueued == 0) ch.playNext = now_ms() + ch.interval;
                    ch.playQueued++;
                }
                reply.bufs.push_back(b);
                ch.ackUs = now_us();
            } else {
                // Kept with its own address, because it leaves alone from tick() after this reply
                // is gone. It goes straight to emit, past the fault rules.
                Chan::Held held;
                std::memcpy(held.p.addr, reply.addr, kAddrLen);
                held.p.bufs.push_back(b);
                held.frame = frame;
                ch.heldAcks.push_back(std::move(held));
            }
            // Returns before the common end, so neither observe nor a forced answer length applies
            // to played frames.
            return;
        }
        case 0x9405:
            if (ok) {
                // Just a wish: tick() sends the indication once the playout is empty and no answer
                // is held.
                ch.drainWanted = true;
                caps_[c.chnl].base = -1;   // the play is over: no frame is due
            }
            break;
        default:
            break;
        }
        // Called before the length is forced, so it sees the full answer body even when the board
        // gets a cut or padded one.
        conns_->observe(c, status_of(c.fc), body);
        if (!answer) return;
        fit_answer(c.fc, body);
        reply.bufs.push_back(make_buf(c.idx, (u8)(6 + body.size()), c.cls, 2, c.fc, body));
        return;
    }
    if (c.cls == 2 || c.cls == 6) {
        // Queries: type 4 answers.
        if (c.fc == 0x0022 || c.fc == 0x0025) {
            std::string text;
            if (c.fc == 0x0022) text = spuVersion_;
            else text = "\r" + verMsp_ + "\r" + verSpu_ + "\r" + verT38_ + "\r";
            push16(body, 0);
            for (char ch : text) body.push_back((u8)ch);
            body.push_back(0);
            // Keeps the length field within its one byte: 6 + 240 = 246.
            if (body.size() > 240) body.resize(240);
            fit_answer(c.fc, body);
            reply.bufs.push_back(make_buf(c.idx, (u8)(6 + body.size()), c.cls, 4, c.fc, body));
            return;
        }
        push16(body, 0);
        push16(body, status_of(c.fc));
        fit_answer(c.fc, body);
        reply.bufs.push_back(make_buf(c.idx, (u8)(6 + body.size()), c.cls, 4, c.fc, body));
        return;
    }
    if (c.cls == 1 || c.cls == 5) {
        // 32-bit counters from answer byte 8, the low half first.
        push16(body, 0);
        std::vector<u32> words;
        if (c.cls == 5) {
            words = nifStats_;
        } else if (c.type == 14) {
            // Statistic n at answer byte 8 + 4n.
            auto it = voiceStats_.find(c.chnl);
            words = it == voiceStats_.end() ? std::vector<u32>() : it->second;
            // The table always has 43 entries, whatever a test supplied, so the fixed indexes
            // below exist. The answer is then 6 + 2 + 43 * 4 = 180 bytes long.
            words.resize(43);
            auto ct = chans_.find(c.chnl);
            if (ct != chans_.end()) {
                // Live counts are added to the preset values rather than replacing them, so a test
                // can start from a base of its own.
                words[12] += ct->second.played;
                words[17] += ct->second.sent;
                for (size_t n = 0; n < ct->second.extraStats.size() && n < words.size(); n++)
                    words[n] += ct->second.extraStats[n];
            }
        } else {
            words.assign(4, 0);
        }
        for (u32 w : words) {
            push16(body, (u16)w);
            push16(body, (u16)(w >> 16));
        }
        fit_answer(c.fc, body);
        reply.bufs.push_back(make_buf(c.idx, (u8)(6 + body.size()), c.cls, c.type, c.fc, body));
        return;
    }
    // Trace commands and anything else: a plain acknowledgement.
    push16(body, 0);
    push16(body, 0);
    reply.bufs.push_back(make_buf(c.idx, (u8)(6 + body.size()), c.cls, 0x79, c.fc, body));
}

void Dsp::queue_packet(Packet &&p, u16 fc)
{
    // The first matching rule decides and later ones are not looked at. A positive times counts
    // down to 0, which retires the rule; a negative one is never used up. A rule with code 0
    // matches any packet.
    for (FaultRule &r : faults_) {
        if (r.what == Fault::None || r.times == 0) continue;
        if (r.fc != 0 && r.fc != fc) continue;
        if (r.times > 0) r.times--;
        switch (r.what) {
        case Fault::Drop: return;
        // tick() sends it with emit, so a delayed packet does not meet the rules a second time.
        case Fault::Delay: later_.push_back({now_ms() + r.ms, std::move(p)}); return;
        // Sent here and again after the loop, so the board gets it twice.
        case Fault::Repeat: emit(p); break;
        case Fault::Corrupt:
            if (!p.bufs.empty() && r.corruptOffset < kBufLen) p.bufs[0][r.corruptOffset] ^= 0xFF;
            break;
        default: break;
        }
        break;
    }
    emit(p);
}

// Joins address, buffer count and buffers into one packet. It runs with mu_ held, so it must not
// wait for a slow reader: a packet that cannot be sent at once is lost, as is one without a
// client.
void Dsp::emit(const Packet &p)
{
    if (client_ < 0 || p.bufs.empty()) return;
    std::vector<u8> out(p.addr, p.addr + kAddrLen);
    u32 n = (u32)p.bufs.size();
    for (int i = 0; i < 4; i++) out.push_back((u8)(n >> (8 * i)));
    for (const auto &b : p.bufs) out.insert(out.end(), b.begin(), b.end());
    (void)!send(client_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The common source, for channels without their own. Its phase and file position run on from frame
// to frame, so a tone has no break at a frame's edge; several channels using it take successive
// pieces of one signal.
std::vector<u8> Dsp::voice_bytes(u32 n)
{
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) {
        switch (source_) {
        case Source::Tone: {
            double s = std::sin(2.0 * M_PI * toneHz_ * tonePhase_++ / 8000.0);
            v[i] = mulaw((int)(s * 8000));
            break;
        }
        case Source::Silence:
            v[i] = 0xFF;
            break;
        case Source::Wav:
            if (!wav_.empty()) {
                // The file repeats without end. When nothing could be loaded, the counting pattern
                // below is sent instead.
                v[i] = wav_[wavPos_++ % wav_.size()];
                break;
            }
            [[fallthrough]];
        default:
            v[i] = (u8)(tonePhase_++ & 0xFF);
        }
    }
    return v;
}

// Does all timed work, with mu_ held by the caller. Delayed answers go out even while silent;
// streams, playout, held answers and the drain indication stand still until silence ends.
void Dsp::tick(long long now)
{
    for (size_t i = 0; i < later_.size();) {
        if (later_[i].at <= now) {
            Packet p = std::move(later_[i].p);
            // Removed before sending, and i stays put because the next entry has moved into this
            // place.
            later_.erase(later_.begin() + (long)i);
            emit(p);
        } else {
            i++;
        }
    }
    if (silent_) return;
    for (auto &[id, ch] : chans_) {
        if (ch.mode == 1 && !ch.stopped && now >= ch.nextMs && !(ch.flow && ch.awaitingAnswer)) {
            // 80 bytes for each 10 ms at 8000 bytes a second: 20 ms gives 160, and 30 ms gives
            // 240, which has to be split.
            const u32 L = ch.interval / 10 * 80;
            std::vector<u8> data;
            if (!ch.ownSource) data = voice_bytes(L);
            else if (!chan_voice(ch, L, data)) {
                ch.stopped = true;
                continue;
            }
            if (ch.awaitingAnswer) ch.times.unanswered++;
            ch.times.sent.push_back(now);
            Packet p;
            fill_addr(p.addr, id, 1);
            // With the 20 header bytes, 232 data bytes make a command of 252, which still fits the
            // one-byte length.
            const u32 first = L > 232 ? 232 : L;
            // Command bytes 6 to 11 are zero, then come the offset at 12, the marker at 16 and the
            // frame length at 18, with data from 20: the layout capture_cmd reads in the other
            // direction.
            std::vector<u8> body(6, 0);
            u32 off = ch.frameNo * L;
            for (int k = 0; k < 4; k++) body.push_back((u8)(off >> (8 * k)));
            push16(body, 1);
            push16(body, (u16)L);
            body.insert(body.end(), data.begin(), data.begin() + first);
            p.bufs.push_back(make_buf(0, (u8)(20 + first), 2, 3, 0x9402, body));
            emit(p);
            if (L > first) {
                // The rest of a split frame follows as the last piece.
                Packet q;
                fill_addr(q.addr, id, 1);
                std::vector<u8> tail(2, 0);
                // Data starts at command byte 8. For a 30 ms frame the last 240 - 232 = 8 bytes
                // make the command 16 long.
                tail.insert(tail.end(), data.begin() + first, data.begin() + (first + 8 < L ? first + 8 : L));
                q.bufs.push_back(make_buf(0, (u8)(6 + tail.size()), 2, 3, 0x9403, tail));
                emit(q);
                // A second entry for the second piece: the board's answer to either piece is
                // recorded, and the two lists are compared by position.
                ch.times.sent.push_back(now);
            }
            ch.frameNo++;
            ch.sent++;
            ch.awaitingAnswer = ch.flow;
            // Stepped from the due time, not from now, so small delays do not add up. After a long
            // gap the schedule starts over: due at 1000 and seen at 1045 with 20 ms gives 1020,
            // which is past, so the next is 1065 and no burst follows.
            ch.nextMs += ch.interval;
            if (ch.nextMs < now) ch.nextMs = now + ch.interval;
        }
        if (ch.playQueued > 0 && now >= ch.playNext) {
            // The playout's own clock: one frame per interval, however
            // late this look at it came.
            ch.playQueued--;
            ch.playNext += ch.interval;
            // A lag under one interval is caught up, a longer one dropped. With 20 ms and a frame
            // due at 1000, a look at 1030 leaves 1020, due at once; a look at 1050 moves the next
            // to 1070.
            if (ch.playNext <= now - (long long)ch.interval) ch.playNext = now + ch.interval;
        }
        // Follows the playout step, so a place just freed is given away in the same round. Answers
        // leave oldest first, and a fragment's needs no place.
        while (!withholdAcks_ && !ch.heldAcks.empty() && (!ch.heldAcks.front().frame || ch.playQueued < playoutDepth_)) {
            if (ch.heldAcks.front().frame) {
                if (ch.playQueued == 0) ch.playNext = now + ch.interval;
                ch.playQueued++;
            }
            emit(ch.heldAcks.front().p);
            ch.heldAcks.pop_front();
            ch.ackUs = now_us();
        }
        // Checked last, after held answers had their chance to refill the buffer: the indication
        // means that every accepted frame has been played.
        if (ch.drainWanted && !withholdDrain_ && ch.playQueued == 0 && ch.heldAcks.empty()) {
            ch.drainWanted = false;
            Packet p;
            fill_addr(p.addr, id, 1);
            std::vector<u8> body(4, 0);
            p.bufs.push_back(make_buf(0, 10, 2, 3, 0x9406, body));
            emit(p);
        }
    }
}

// ------------------------------------------------------------ controls
void Dsp::set_spu_version(const std::string &t)
{
    std::lock_guard<std::mutex> g(mu_);
    spuVersion_ = t;
}

void Dsp::set_version_lines(const std::string &a, const std::string &b, const std::string &c)
{
    std::lock_guard<std::mutex> g(mu_);
    verMsp_ = a;
    verSpu_ = b;
    verT38_ = c;
}

void Dsp::set_status(u16 fc, u16 st)
{
    std::lock_guard<std::mutex> g(mu_);
    // A status of 0 is success, which is also what a missing entry means.
    if (st) status_[fc] = st;
    else status_.erase(fc);
}

// Forces the answer to a set length. The length includes the 6 bytes before the body: 12 leaves 6
// body bytes, cut or filled with zeros. Below 6 there is no body to fit and the answer stays as it
// is.
void Dsp::fit_answer(u16 fc, std::vector<u8> &body) const
{
    auto it = answerLen_.find(fc);
    if (it == answerLen_.end() || it->second < 6) return;
    body.resize(it->second - 6u, 0);
}

void Dsp::set_answer_length(u16 fc, u8 len)
{
    std::lock_guard<std::mutex> g(mu_);
    if (len) answerLen_[fc] = len;
    else answerLen_.erase(fc);
}

void Dsp::set_nif_stats(const std::vector<u32> &w)
{
    std::lock_guard<std::mutex> g(mu_);
    nifStats_ = w;
}

void Dsp::set_voice_stats(u16 chnl, const std::vector<u32> &st)
{
    std::lock_guard<std::mutex> g(mu_);
    voiceStats_[chnl] = st;
}

void Dsp::add_voice_stat(u16 chnl, u32 index, u32 n)
{
    std::lock_guard<std::mutex> g(mu_);
    // These counts live in the channel, so opening its number again clears them, unlike those of
    // set_voice_stats.
    std::vector<u32> &x = chan(chnl).extraStats;
    if (index >= 43) return;
    if (x.size() <= index) x.resize(43);
    x[index] += n;
}

void Dsp::add_fault(const FaultRule &r)
{
    std::lock_guard<std::mutex> g(mu_);
    faults_.push_back(r);
}

void Dsp::clear_faults()
{
    std::lock_guard<std::mutex> g(mu_);
    faults_.clear();
}

void Dsp::set_silent(bool s)
{
    std::lock_guard<std::mutex> g(mu_);
    silent_ = s;
    wake();
}

// Drops channels, delayed answers and the state of the two helpers. Test settings such as
// statuses, fault rules, sources and the log stay.
void Dsp::reset()
{
    std::lock_guard<std::mutex> g(mu_);
    periph_->reset();
    conns_->reset();
    for (auto &kv : chans_) close_rtp(kv.second);
    chans_.clear();
    later_.clear();
}

// Sent exactly as given, without address, count or fault rules, so a test can send malformed
// packets.
void Dsp::send_raw(const std::vector<u8> &packet)
{
    std::lock_guard<std::mutex> g(mu_);
    if (client_ >= 0) (void)!send(client_, packet.data(), packet.size(), MSG_NOSIGNAL);
}

void Dsp::send_message(u16 chnl, u16 kind, const std::vector<std::vector<u8>> &cmds)
{
    std::lock_guard<std::mutex> g(mu_);
    Packet p;
    fill_addr(p.addr, chnl, kind);
    for (const auto &c : cmds) {
        // Function code and header take 6 bytes; a shorter command cannot be converted and is left
        // out.
        if (c.size() < 6) continue;
        std::vector<u8> body(c.begin() + 6, c.end());
        // The board's FIFO order is length, index, type, class.
        std::vector<u8> b = make_buf(c[1], c[0], c[3], c[2], rd16(&c[4]), body);
        p.bufs.push_back(b);
    }
    emit(p);
}

void Dsp::send_indication(u16 chnl, u16 fc, const std::vector<u16> &words)
{
    std::lock_guard<std::mutex> g(mu_);
    Packet p;
    fill_addr(p.addr, chnl, 1);
    std::vector<u8> body;
    push16(body, 0);
    for (u16 w : words) push16(body, w);
    // Channel 0xFFFF stands for the device as a whole here and uses class 6, a voice channel class
    // 2. The caller's words start at command byte 8.
    p.bufs.push_back(make_buf(0, (u8)(6 + body.size()), chnl == 0xFFFF ? 6 : 2, 3, fc, body));
    emit(p);
}

// Takes no lock of its own: send_indication does, and mu_ must not be held when calling this.
void Dsp::send_link(bool up) { send_indication(0xFFFF, 0x9333, {(u16)(up ? 1 : 0)}); }

void Dsp::send_alert(u16 word)
{
    std::lock_guard<std::mutex> g(mu_);
    Packet p;
    fill_addr(p.addr, 0xFFFF, 1);
    std::vector<u8> body;
    push16(body, 0);
    push16(body, word);
    // Class 3: the library hands class 3 and 4 messages to the answer path,
    // whose hook keeps the alert.
    p.bufs.push_back(make_buf(0, 10, 3, 0x75, 0x0075, body));
    emit(p);
}

void Dsp::set_source(Source s, u32 hz, const std::string &wav)
{
    std::lock_guard<std::mutex> g(mu_);
    source_ = s;
    toneHz_ = hz;
    // Emptied first, so a file that cannot be read does not leave the former one playing.
    wav_.clear();
    wavPos_ = 0;
    if (s != Source::Wav) return;
    FILE *f = fopen(wav.c_str(), "rb");
    if (!f) return;
    std::vector<u8> all;
    u8 buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
    fclose(f);
    // RIFF chunks: take the data chunk's bytes as they are.
    for (size_t i = 12; i + 8 <= all.size();) {
        u32 sz = rd32(&all[i + 4]);
        if (std::memcmp(&all[i], "data", 4) == 0) {
            // A data size reaching past the end of the file is cut to the bytes present.
            size_t end = i + 8 + sz < all.size() ? i + 8 + sz : all.size();
            wav_.assign(all.begin() + (long)i + 8, all.begin() + (long)end);
            break;
        }
        // Chunks are padded to an even size: one of 5 bytes takes 8 + 5 + 1 = 14.
        i += 8 + sz + (sz & 1);
    }
}

bool Dsp::chan_voice(Chan &ch, u32 n, std::vector<u8> &v)
{
    // Filled with silence first, so a silent source and a missing or empty file need no code of
    // their own. This differs from voice_bytes, which sends the counting pattern when it has no
    // file.
    v.assign(n, 0xFF);
    for (u32 i = 0; i < n; i++) {
        switch (ch.source) {
        case Source::Tone: {
            const double x = std::sin(2.0 * M_PI * ch.toneHz * ch.tonePhase++ / 8000.0);
            v[i] = mulaw((int)(x * 8000));
            break;
        }
        case Source::Wav:
            if (!ch.wav || ch.wav->empty()) break;
            if (ch.wavPos >= ch.wav->size()) {
                if (!ch.wavLoop) {
                    if (i > 0) {
                        v.resize(i);
                        return true;
                    }
                    // Run out once nothing is left for a frame: with flow
                    // control the last frame has been answered by then.
                    if (!ch.wavEnded) {
                        // The flag makes each end count once, until a new recording or a new
                        // source clears it. Returning false has tick() stop the channel.
                        ch.wavEnded = true;
                        wavEnds_++;
                    }
                    return false;
                }
                ch.wavPos = 0;
            }
            v[i] = (*ch.wav)[ch.wavPos++];
            break;
        case Source::Silence: break;
        default: v[i] = (u8)(ch.pattern++ & 0xFF);
        }
    }
    return true;
}

namespace {
// The data chunk of a RIFF file, as it is.
std::vector<u8> wav_data(const std::string &path)
{
    std::vector<u8> all, out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    u8 buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
    fclose(f);
    // The first chunk follows the 12 bytes of the RIFF header. The bytes are not converted, so the
    // file must hold mu-law data already.
    for (size_t i = 12; i + 8 <= all.size();) {
        const u32 sz = all[i + 4] | all[i + 5] << 8 | all[i + 6] << 16 | (u32)all[i + 7] << 24;
        if (std::memcmp(&all[i], "data", 4) == 0) {
            const size_t end = i + 8 + sz < all.size() ? i + 8 + sz : all.size();
            out.assign(all.begin() + (long)i + 8, all.begin() + (long)end);
            break;
        }
        i += 8 + sz + (sz & 1);
    }
    return out;
}
} // namespace

void Dsp::set_channel_source(u16 chnl, Source src, u32 hz, const std::string &wav, bool loop)
{
    // The file is read before the lock is taken, so a slow disk does not hold up the link thread.
    auto data = src == Source::Wav ? std::make_shared<std::vector<u8>>(wav_data(wav)) : nullptr;
    std::lock_guard<std::mutex> g(mu_);
    Chan &ch = chan(chnl);
    ch.ownSource = true;
    ch.source = src;
    ch.toneHz = hz;
    ch.wav = data;
    ch.wavPos = 0;
    ch.wavLoop = loop;
    ch.wavEnded = false;
    // A channel stopped by stop_stream or by the end of its file goes on with the new source.
    ch.stopped = false;
    wake();
}

void Dsp::set_next_source(Source src, u32 hz, const std::string &wav, bool loop)
{
    auto data = src == Source::Wav ? std::make_shared<std::vector<u8>>(wav_data(wav)) : nullptr;
    std::lock_guard<std::mutex> g(mu_);
    nextSource_.set = true;
    nextSource_.src = src;
    nextSource_.hz = hz;
    nextSource_.wav = data;
    nextSource_.loop = loop;
}

void Dsp::withhold_drain(bool on)
{
    std::lock_guard<std::mutex> g(mu_);
    // A drain wish stays noted while withheld, so switching this off sends the indication that was
    // due, on the round wake() brings about.
    withholdDrain_ = on;
    wake();
}

void Dsp::stop_stream(u16 chnl, bool stop)
{
    std::lock_guard<std::mutex> g(mu_);
    // Voice missed while stopped is not made up: on resuming, tick() sends one frame and starts
    // the schedule afresh if it lies behind.
    chan(chnl).stopped = stop;
    wake();
}

Dsp::StreamTimes Dsp::stream_times(u16 chnl) const
{
    std::lock_guard<std::mutex> g(mu_);
    auto it = chans_.find(chnl);
    return it == chans_.end() ? StreamTimes{} : it->second.times;
}

void Dsp::set_playout_depth(u32 frames)
{
    std::lock_guard<std::mutex> g(mu_);
    // At least 1: with a depth of 0 no frame would ever find room and its answer would be held for
    // good.
    playoutDepth_ = frames ? frames : 1;
}

void Dsp::set_device_mac(const u8 *mac)
{
    std::lock_guard<std::mutex> g(mu_);
    std::memcpy(devMac_, mac, 6);
}

// The number wraps at 32, as in phy_access, so 33 names PHY 1.
Phy &Dsp::phy(u8 addr) { return phys_[addr & 31]; }

std::vector<Cmd> Dsp::log() const
{
    std::lock_guard<std::mutex> g(mu_);
    return log_;
}

void Dsp::clear_log()
{
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
}

bool Dsp::wait_log(const std::function<bool(const std::vector<Cmd> &)> &pred, u32 ms) const
{
    std::unique_lock<std::mutex> g(mu_);
    // The condition is tested at once, then after each logged packet, and its last result is
    // returned on timeout. It runs with mu_ held, so it must look at the log it is given and not
    // call methods that take the lock.
    return logCv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return pred(log_); });
}

u32 Dsp::indications_sent(u16 chnl) const
{
    std::lock_guard<std::mutex> g(mu_);
    auto it = chans_.find(chnl);
    return it == chans_.end() ? 0 : it->second.sent;
}

} // namespace simdsp
