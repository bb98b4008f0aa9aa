// The DSP stand-in's boot loader, device memory, conferences and caller-id
// generation: what the library's features beyond the voice path talk to.
// Its own decoding and encoding, as for the rest of the stand-in.
#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/dsp/simdsp.h"

namespace simdsp {

class Periph {
public:
    explicit Periph(Dsp &d) : d_(d) {}

    // --- controls (any thread)
    // What the firmware reports when it starts (0xFFFF: ready).
    void set_ready_word(u16 w);
    // The boot loader refuses commands of this code (0: none).
    void set_boot_refuse(u8 code);
    // Result word of the checksum command (0: the image is bad).
    void set_checksum_result(u16 r);
    // After a generation command, the end-of-generation indication comes
    // on its own (else a test sends it).
    void set_auto_cid_done(bool on);
    // A caller id detected on a channel whose detector is on: the
    // detection event with the message's length and bytes. False when the
    // detector is off.
    bool detect_caller_id(u16 chnl, const std::string &message);
    // Device memory as the boot loader sees it. Memory nobody wrote reads
    // as pattern(addr).
    static u8 pattern(u32 addr) { return (u8)(addr * 7 + (addr >> 8) * 3 + 1); }
    void poke(u32 addr, const std::vector<u8> &bytes);
    std::vector<u8> peek(u32 addr, u32 n) const;
    bool mac_assigned() const;
    std::vector<u8> assigned_mac() const;
    // Start address of the firmware, or -1 before a start.
    long long started_at() const;
    // Every download: (load address, data bytes).
    std::vector<std::pair<u32, u32>> downloads() const;
    std::vector<u16> conferences() const;
    std::vector<u16> participants() const;

    // --- from the stand-in, under its lock
    bool handle(const Cmd &c, Packet &reply);
    void reset();

private:
    void boot_cmd(const Cmd &c);
    void ack(u8 idx, const std::vector<u16> &words);
    void send_ready();
    u8 rd(u32 a) const;
    void wr(u32 a, u8 v);

    Dsp &d_;
    u16 readyWord_ = 0xFFFF;
    u8 refuse_ = 0;
    u16 sumResult_ = 1;
    bool autoCid_ = true;
    bool macAssigned_ = false;
    u8 mac_[6] = {};
    long long startedAt_ = -1;
    std::map<u32, u8> mem_;
    std::vector<std::pair<u32, u32>> downloads_;
    std::set<u16> confs_;
    std::set<u16> parts_;
    std::set<u16> detecting_;
};

} // namespace simdsp
