// Boot loader, device memory, conferences and caller-id generation of the
// DSP stand-in.
#include "sim/dsp/periph.h"

#include <cstring>

namespace simdsp {

namespace {

void wr16(u8 *p, u16 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// A command buffer of the link with the given head and words.
std::vector<u8> buffer(u8 idx, u8 len, u8 cls, u8 type, u16 fc, const std::vector<u16> &words)
{
    std::vector<u8> b(kBufLen, 0);
    b[0] = idx;
    b[1] = len;
    b[2] = cls;
    b[3] = type;
    wr16(&b[4], fc);
    const size_t n = words.size() < (kBufLen - 8) / 2 ? words.size() : (kBufLen - 8) / 2;
    wr16(&b[6], (u16)n);
    for (size_t i = 0; i < n; i++) wr16(&b[8 + 2 * i], words[i]);
    return b;
}

u32 hilo(const Cmd &c, u32 i) { return (u32)c.words.at(i) << 16 | (i + 1 < c.words.size() ? c.words[i + 1] : 0); }

} // namespace

// ------------------------------------------------------------- controls
void Periph::set_ready_word(u16 w)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    readyWord_ = w;
}

void Periph::set_boot_refuse(u8 code)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    refuse_ = code;
}

void Periph::set_checksum_result(u16 r)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    sumResult_ = r;
}

void Periph::set_auto_cid_done(bool on)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    autoCid_ = on;
}

bool Periph::detect_caller_id(u16 chnl, const std::string &message)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    if (!detecting_.count(chnl)) return false;
    std::vector<u16> words{0, (u16)message.size()};
    for (size_t i = 0; i < message.size(); i += 2)
        words.push_back((u16)((u8)message[i] | (i + 1 < message.size() ? (u8)message[i + 1] << 8 : 0)));
    Packet p;
    d_.fill_addr(p.addr, chnl, 1);
    p.bufs.push_back(buffer(0, (u8)(10 + message.size()), 2, 3, 0x80AD, words));
    d_.emit(p);
    return true;
}

void Periph::poke(u32 addr, const std::vector<u8> &bytes)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    for (size_t i = 0; i < bytes.size(); i++) wr(addr + (u32)i, bytes[i]);
}

std::vector<u8> Periph::peek(u32 addr, u32 n) const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = rd(addr + i);
    return v;
}

bool Periph::mac_assigned() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return macAssigned_;
}

std::vector<u8> Periph::assigned_mac() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return std::vector<u8>(mac_, mac_ + 6);
}

long long Periph::started_at() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return startedAt_;
}

std::vector<std::pair<u32, u32>> Periph::downloads() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return downloads_;
}

std::vector<u16> Periph::conferences() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return std::vector<u16>(confs_.begin(), confs_.end());
}

std::vector<u16> Periph::participants() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return std::vector<u16>(parts_.begin(), parts_.end());
}

void Periph::reset()
{
    macAssigned_ = false;
    startedAt_ = -1;
    downloads_.clear();
    confs_.clear();
    parts_.clear();
    detecting_.clear();
}

u8 Periph::rd(u32 a) const
{
    auto it = mem_.find(a);
    return it == mem_.end() ? pattern(a) : it->second;
}

void Periph::wr(u32 a, u8 v) { mem_[a] = v; }

// -------------------------------------------------------------- answers
void Periph::ack(u8 idx, const std::vector<u16> &words)
{
    Packet p;
    d_.fill_addr(p.addr, 0, 1);
    p.bufs.push_back(buffer(idx, 0, 4, 0x14, 0, words));
    d_.queue_packet(std::move(p), 0);
}

void Periph::send_ready()
{
    Packet p;
    d_.fill_addr(p.addr, 0xFFFF, 1);
    p.bufs.push_back(buffer(0, 10, 3, 0xD4, 0, {0, readyWord_}));
    // A moment after the start's acknowledgement.
    d_.later_.push_back({d_.now_ms() + 20, std::move(p)});
}

// A boot-loader command. Its words are in the boot loader's order: a 32-bit
// value is two words, high first; memory holds 16-bit words high byte
// first.
void Periph::boot_cmd(const Cmd &c)
{
    const u8 code = c.type;
    if (refuse_ && code == refuse_) {
        // A refusal: an answer of another kind than the acknowledgement.
        Packet p;
        d_.fill_addr(p.addr, 0, 1);
        p.bufs.push_back(buffer(c.idx, 0, 4, 0x15, 0, {0, 1}));
        d_.queue_packet(std::move(p), 0);
        return;
    }
    const auto &w = c.words;
    switch (code) {
    case 0x1B:   // MAC assignment: device MAC, host MAC, protocol
        if (w.size() >= 7) {
            for (int i = 0; i < 3; i++) {
                mac_[2 * i] = (u8)(w[i] >> 8);
                mac_[2 * i + 1] = (u8)w[i];
            }
            macAssigned_ = w[6] == 0x889B;
        }
        ack(c.idx, {0});
        return;
    case 0x05: {   // download: address, length, data words
        if (w.size() < 3) break;
        const u32 addr = hilo(c, 0), n = w[2];
        downloads_.push_back({addr, n});
        for (u32 i = 0; i < n && 3 + i / 2 < w.size(); i++) {
            const u16 v = w[3 + i / 2];
            wr(addr + i, (i & 1) ? (u8)v : (u8)(v >> 8));
        }
        break;
    }
    case 0x08: {   // zero fill: address low, high, words
        if (w.size() < 3) break;
        const u32 addr = (u32)w[1] << 16 | w[0];
        for (u32 i = 0; i < 2u * w[2]; i++) wr(addr + i, 0);
        break;
    }
    case 0x0B:   // word write
        if (w.size() >= 3) {
            wr(hilo(c, 0), (u8)(w[2] >> 8));
            wr(hilo(c, 0) + 1, (u8)w[2]);
        }
        break;
    case 0x04: {   // read: address, bytes
        if (w.size() < 3) break;
        const u32 addr = hilo(c, 0), n = w[2];
        std::vector<u16> out{};
        for (u32 i = 0; i < n; i += 2) out.push_back((u16)(rd(addr + i) << 8 | rd(addr + i + 1)));
        Packet p;
        d_.fill_addr(p.addr, 0, 1);
        p.bufs.push_back(buffer(c.idx, 0, 4, 0x14, 0, out));
        d_.queue_packet(std::move(p), 0);
        return;
    }
    case 0x10:   // checksum: the result word after the status word
        ack(c.idx, {0, sumResult_});
        return;
    case 0x06:   // start
        if (w.size() >= 2) startedAt_ = hilo(c, 0);
        ack(c.idx, {0});
        send_ready();
        return;
    default:
        break;
    }
    ack(c.idx, {0});
}

bool Periph::handle(const Cmd &c, Packet &reply)
{
    if (c.cls == 4) {
        boot_cmd(c);
        return true;
    }
    if (!((c.cls == 2 || c.cls == 6) && c.type == 0)) return false;
    auto status_of = [&](u16 fc) -> u16 {
        auto it = d_.status_.find(fc);
        return it == d_.status_.end() ? 0 : it->second;
    };
    const u16 st = status_of(c.fc);
    auto answer = [&](const std::vector<u16> &words) {
        std::vector<u16> all{0, st};
        all.insert(all.end(), words.begin(), words.end());
        reply.bufs.push_back(buffer(c.idx, (u8)(6 + 2 * all.size()), c.cls, 2, c.fc, all));
    };
    switch (c.fc) {
    case 0x9310: {   // conference: its number
        u16 no = 0;
        while (confs_.count(no)) no++;
        if (st == 0) confs_.insert(no);
        answer({no});
        return true;
    }
    case 0x9311:
        if (st == 0) confs_.erase(c.word(8));
        answer({});
        return true;
    case 0x9312: {   // participant: a channel of its own
        u16 id = 0;
        while (d_.chans_.count(id) && d_.chans_[id].used) id++;
        if (st == 0) {
            d_.chans_[id] = Dsp::Chan{};
            d_.chans_[id].used = true;
            parts_.insert(id);
        }
        answer({id});
        return true;
    }
    case 0x9313: {   // the destroyed participant is named in the answer
        const u16 id = c.word(8);
        if (st == 0) {
            parts_.erase(id);
            d_.chans_.erase(id);
        }
        answer({id});
        return true;
    }
    case 0x80B1:   // the detector: 3 on, 1 off
        if (st == 0) {
            if (c.word(8) == 3) detecting_.insert(c.chnl);
            else detecting_.erase(c.chnl);
        }
        answer({});
        return true;
    case 0x8039:
    case 0x803B:
        answer({});
        if (st == 0 && autoCid_) {
            Packet p;
            d_.fill_addr(p.addr, c.chnl, 1);
            p.bufs.push_back(buffer(0, 10, 2, 3, 0x803D, {0, 0}));
            d_.later_.push_back({d_.now_ms() + 20, std::move(p)});
        }
        return true;
    default:
        return false;
    }
}

} // namespace simdsp
