// What the DSP stand-in was told about its voice channels and its own
// network identity: channels in use, voice path, RTP header, interval,
// payload types, IP/UDP and Ethernet headers, fax options, TDM buses.
// Decoded on its own from the commands as they arrived.
#pragma once
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/dsp/simdsp.h"

namespace simdsp {

// An Ethernet header as a device or channel command carried it.
struct EthHdr {
    bool set = false;
    std::array<u8, 6> src{}, dst{};
    bool tagged = false;
    u16 tci = 0;          // priority << 13 | VLAN id
    u16 etherType = 0;
};

struct ChanView {
    // Voice path: every accepted open/close command, in order, as
    // (operation, RTP payload type; 0 when the operation carries no header).
    std::vector<std::pair<u16, u8>> vopena;
    u16 op = 0;           // the last accepted operation
    u8 pt = 0;            // payload type and SSRC of the last operation 1
    u32 ssrc = 0;
    u16 rtpSeq = 0;       // sequence number and timestamp of that header
    u32 rtpTs = 0;
    u8 interval = 0;      // voice options: packet interval (ms)
    bool disabled = false;
    u8 law = 0;
    std::map<u8, u8> ptSend, ptRecv;   // DSP codec code -> payload type
    // IP/UDP header; addresses as their four bytes on the wire, ports as
    // numbers read from network order.
    bool ipHdr = false;
    u8 tos = 0;
    std::array<u8, 4> srcIp{}, dstIp{};
    u16 srcPort = 0, dstPort = 0;
    EthHdr eth;
    bool faxOptSet = false;
    std::array<u16, 3> faxOpt{};
    int faxLvl = -1;
    u32 ecResets = 0;
    u16 ecWord = 0;
    std::vector<std::vector<u16>> nte;   // parameter words from p1 on
    // SRTP: the words of the last 0x8200 (from offset 8) and the master key
    // and salt of the last 0x8201 (command offsets 32-47 and 48-61).
    std::vector<u16> srtpCfg;
    std::array<u8, 16> srtpKey{};
    std::array<u8, 14> srtpSalt{};
    u32 srtpKeys = 0;     // 0x8201 commands accepted
    u32 cmd8092 = 0;      // 0x8092 commands accepted
    u16 options = 0;      // word 1 of the last 0x8001
    bool enabled = false; // the last 0x8000 enabled the channel
};

struct DevView {
    bool multiCmd = false;
    bool spuAsked = false;
    EthHdr eth;
    int ipService = -1;   // word of the IP service configuration
    bool ownIpSet = false;
    u32 ownIp = 0;        // the four address bytes, first byte lowest
    std::vector<u32> ipList;
    bool arp = false, icmp = false;
    int tdmMode = -1;
    int tdmBuses = -1;
    std::vector<std::array<u16, 4>> tdmEntries;
};

class ConnState {
public:
    explicit ConnState(Dsp &d) : d_(d) {}

    // --- readers (any thread)
    std::set<u16> channels() const;   // MSP channel ids in use
    bool has_channel(u16 id) const;
    ChanView chan(u16 id) const;      // empty view when never told anything
    DevView device() const;
    // Refuses one later command of the function code with the status: the
    // one after skip others of that code were accepted.
    void refuse(u16 fc, u16 status, u32 skip = 0);

    // --- from the stand-in, under its lock: one command it accepted
    // (status 0) or refused, with the answer body it gives (from command
    // byte 6 on).
    void observe(const Cmd &c, u16 status, const std::vector<u8> &body);
    // The status a pending one-shot refusal gives this command, else 0.
    u16 take_refusal(const Cmd &c);
    // The status with which voice options are refused whose packet interval
    // the channel's codec cannot take (0, neither 5 nor a multiple of 10, or
    // outside the codec's ranges); 0 for any other command.
    u16 interval_refusal(const Cmd &c) const;
    void reset();
    // The view of a channel, for the stand-in under its lock (null when
    // never told anything).
    const ChanView *peek(u16 id) const
    {
        auto it = chans_.find(id);
        return it == chans_.end() ? nullptr : &it->second;
    }

private:
    Dsp &d_;
    std::set<u16> inUse_;
    std::map<u16, ChanView> chans_;
    DevView dev_;
    struct Refusal {
        u16 fc, status;
        u32 skip;
    };
    std::vector<Refusal> refusals_;
};

} // namespace simdsp
