// Connections and their settings against the in-process DSP: the fixture,
// the board's own device set-up, and readers of what the DSP was sent.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/conn_settings_priv.h"
#include "sim/dsp/conn.h"
#include "sim/dsp/simdsp.h"

// The board's Ethernet identity towards the DSP, and its own address as
// stored (bytes C0 A8 01 05, 192.168.1.5).
inline const u8 kBoardMac[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
inline const u8 kGwMac[6] = {0x00, 0x50, 0x60, 0x70, 0x80, 0x90};
inline const u32 kBoardIp = 0x0501A8C0;

class Conn : public ::testing::Test {
protected:
    simdsp::Dsp sim;
    std::string dir;
    void SetUp() override;
    void TearDown() override;
    // Ethernet header and device address as the board sets them at start.
    void device_net();
    // A VoIP (2) or FoIP (7) connection made through the library.
    void make(u32 conn, i32 type = 2, u16 slot = 0);
    SVoipParams *vp(u32 conn) const;
    SFoipParams *fp(u32 conn) const;
    u16 msp(u32 conn) const;
    // Function codes of the commands sent since the log was last cleared.
    std::vector<u16> fcs() const;
    std::vector<simdsp::Cmd> sent(u16 fc) const;
    simdsp::ChanView view(u32 conn);
};

// Completion callbacks of pending calls: (id, status).
struct Completions {
    std::mutex mu;
    std::vector<std::pair<u32, i32>> seen;
    bool wait(size_t n, u32 ms);
    size_t count();
};
extern Completions g_done;
void record_done(u32 id, u8 level, i32 status, void *data, u32 len, u32 reqId);

// A pass-through command on a connection (FIFO form, words from byte 6).
i32 pass_cmd(u32 conn, u8 len, u16 fc, const std::vector<u16> &words);
