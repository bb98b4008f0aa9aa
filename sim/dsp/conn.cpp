// The DSP stand-in's view of its channels and network identity.
#include "sim/dsp/conn.h"

#include <algorithm>

#include <mutex>

namespace simdsp {

namespace {

// Byte off of the command (off >= 6) from its parameter words, which carry
// the command's bytes low byte first.
u8 byte_at(const Cmd &c, u32 off) { return (u8)(c.word(off & ~1u) >> ((off & 1) * 8)); }

std::array<u8, 6> mac_at(const Cmd &c, u32 off)
{
    std::array<u8, 6> m{};
    for (u32 i = 0; i < 6; i++) m[i] = byte_at(c, off + i);
    return m;
}

u32 le32_at(const Cmd &c, u32 off)
{
    return (u32)byte_at(c, off) | (u32)byte_at(c, off + 1) << 8 | (u32)byte_at(c, off + 2) << 16 |
           (u32)byte_at(c, off + 3) << 24;
}

void eth_header(const Cmd &c, EthHdr &e)
{
    e.set = true;
    e.dst = mac_at(c, 10);
    e.src = mac_at(c, 16);
    const u16 t = (u16)(byte_at(c, 22) << 8 | byte_at(c, 23));
    e.tagged = t == 0x8100;
    if (e.tagged) {
        e.tci = (u16)(byte_at(c, 24) << 8 | byte_at(c, 25));
        e.etherType = (u16)(byte_at(c, 26) << 8 | byte_at(c, 27));
    } else {
        e.tci = 0;
        e.etherType = t;
    }
}

} // namespace

void ConnState::observe(const Cmd &c, u16 status, const std::vector<u8> &body)
{
    if (status != 0) return;   // a refused command changes nothing
    if (c.chnl == 0xFFFF) {
        switch (c.fc) {
        case 0x0010:
            if (body.size() >= 6) inUse_.insert((u16)(body[4] | body[5] << 8));
            break;
        case 0x0011:
            inUse_.erase(c.word(8));
            chans_.erase(c.word(8));
            break;
        case 0x010A: dev_.multiCmd = c.word(8) == 1; break;
        case 0x0013: dev_.spuAsked = true; break;
        case 0x0100: eth_header(c, dev_.eth); break;
        case 0x0302: dev_.ipService = c.word(8); break;
        case 0x0303:
            dev_.ownIpSet = true;
            dev_.ownIp = le32_at(c, 8);
            break;
        case 0x010F:
            dev_.ipList.clear();
            for (u32 off = 8; off + 4 <= c.len; off += 4) dev_.ipList.push_back(le32_at(c, off));
            break;
        case 0x0105: dev_.arp = c.word(8) == 1; break;
        case 0x0304: dev_.icmp = true; break;
        case 0x0417:
            dev_.tdmMode = c.word(8);
            dev_.tdmEntries.clear();
            break;
        case 0x0405: dev_.tdmBuses = c.word(8); break;
        case 0x0407: dev_.tdmEntries.push_back({c.word(8), c.word(10), c.word(12), c.word(14)}); break;
        default: break;
        }
        return;
    }
    ChanView &v = chans_[c.chnl];
    switch (c.fc) {
    case 0x8000: {
        v.op = c.word(8);
        u8 pt = 0;
        if (v.op == 1 && c.len >= 22) {
            pt = byte_at(c, 11) & 0x7F;
            v.pt = pt;
            v.ssrc = (u32)byte_at(c, 18) << 24 | (u32)byte_at(c, 19) << 16 | (u32)byte_at(c, 20) << 8 | byte_at(c, 21);
            v.rtpSeq = (u16)(byte_at(c, 12) << 8 | byte_at(c, 13));
            v.rtpTs = (u32)byte_at(c, 14) << 24 | (u32)byte_at(c, 15) << 16 | (u32)byte_at(c, 16) << 8 | byte_at(c, 17);
        }
        v.vopena.emplace_back(v.op, pt);
        v.enabled = v.op != 0;
        break;
    }
    case 0x8092: v.cmd8092++; break;
    case 0x8200:
        v.srtpCfg.clear();
        for (u32 off = 8; off + 2 <= c.len; off += 2) v.srtpCfg.push_back(c.word(off));
        break;
    case 0x8201:
        v.srtpKeys++;
        for (u32 i = 0; i < 16; i++) v.srtpKey[i] = byte_at(c, 32 + i);
        for (u32 i = 0; i < 14; i++) v.srtpSalt[i] = byte_at(c, 48 + i);
        break;
    case 0x8001: {
        const u16 p1 = c.word(8);
        v.options = p1;
        v.interval = (u8)(p1 >> 8);
        v.disabled = (p1 >> 3) & 1;
        v.law = p1 & 1;
        break;
    }
    case 0x802B: v.ptSend[(u8)(c.word(8) >> 8)] = (u8)c.word(8); break;
    case 0x802D: v.ptRecv[(u8)(c.word(8) >> 8)] = (u8)c.word(8); break;
    case 0x9000:
        v.ipHdr = true;
        v.tos = byte_at(c, 11);
        for (u32 i = 0; i < 4; i++) {
            v.srcIp[i] = byte_at(c, 22 + i);
            v.dstIp[i] = byte_at(c, 26 + i);
        }
        v.srcPort = (u16)(byte_at(c, 30) << 8 | byte_at(c, 31));
        v.dstPort = (u16)(byte_at(c, 32) << 8 | byte_at(c, 33));
        break;
    case 0x9010: eth_header(c, v.eth); break;
    case 0x8003:
        v.faxOptSet = true;
        v.faxOpt = {c.word(8), c.word(10), c.word(12)};
        break;
    case 0x8026: v.faxLvl = c.word(8); break;
    case 0x8006:
        v.ecResets++;
        v.ecWord = c.word(8);
        break;
    case 0x801E: {
        std::vector<u16> w;
        for (u32 off = 8; off + 2 <= c.len; off += 2) w.push_back(c.word(off));
        v.nte.push_back(w);
        break;
    }
    default: break;
    }
}

namespace {

// Packet-interval ranges (smallest, largest ms) by the DSP's coding value,
// as the device of type 0 takes them; a coding not listed has no ranges.
struct Ranges {
    u8 coding;
    u8 n;
    u8 lo[2], hi[2];
};
constexpr Ranges kRanges[] = {
    {4, 1, {20}, {30}},          {9, 1, {20}, {30}},  {6, 2, {30, 60}, {30, 60}}, {12, 1, {20}, {30}},
    {5, 1, {20}, {30}},          {13, 1, {20}, {30}}, {14, 1, {20}, {30}},        {15, 1, {20}, {30}},
    {16, 1, {20}, {30}},         {17, 1, {20}, {30}}, {7, 1, {5}, {30}},          {8, 1, {10}, {80}},
};
constexpr u16 kBadParam = 0x0004;

} // namespace

u16 ConnState::interval_refusal(const Cmd &c) const
{
    if (c.fc != 0x8001 || c.chnl == 0xFFFF) return 0;
    const u8 interval = (u8)(c.word(8) >> 8);
    if (interval == 0 || (interval != 5 && interval % 10 != 0)) return kBadParam;
    // The codec the channel sends: the one whose payload type the voice
    // path was opened with.
    const ChanView *v = peek(c.chnl);
    if (!v) return 0;
    const auto open = std::find_if(v->vopena.rbegin(), v->vopena.rend(), [](const auto &o) { return o.first == 1; });
    if (open == v->vopena.rend()) return 0;
    for (const auto &m : v->ptSend) {
        if (m.second != open->second) continue;
        for (const Ranges &r : kRanges) {
            if (r.coding != m.first) continue;
            for (u8 k = 0; k < r.n; k++)
                if (interval >= r.lo[k] && interval <= r.hi[k]) return 0;
            return kBadParam;
        }
        return 0;
    }
    return 0;
}

u16 ConnState::take_refusal(const Cmd &c)
{
    if (c.type != 0 || (c.cls != 2 && c.cls != 6)) return 0;
    for (size_t i = 0; i < refusals_.size(); i++) {
        Refusal &r = refusals_[i];
        if (r.fc != c.fc) continue;
        if (r.skip) {
            r.skip--;
            return 0;
        }
        const u16 st = r.status;
        refusals_.erase(refusals_.begin() + (long)i);
        return st;
    }
    return 0;
}

void ConnState::refuse(u16 fc, u16 status, u32 skip)
{
    std::lock_guard<std::mutex> g(d_.mu_);
    refusals_.push_back({fc, status, skip});
}

void ConnState::reset()
{
    refusals_.clear();
    inUse_.clear();
    chans_.clear();
    dev_ = DevView{};
}

std::set<u16> ConnState::channels() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return inUse_;
}

bool ConnState::has_channel(u16 id) const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return inUse_.count(id) != 0;
}

ChanView ConnState::chan(u16 id) const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    auto it = chans_.find(id);
    return it == chans_.end() ? ChanView{} : it->second;
}

DevView ConnState::device() const
{
    std::lock_guard<std::mutex> g(d_.mu_);
    return dev_;
}

} // namespace simdsp
