// The DSP library's features beyond the voice path against the in-process
// DSP: the fixture, connections made straight in the registry, and helpers
// to read what the DSP was sent.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/periph.h"
#include "dsp/vdl_priv.h"
#include "sim/dsp/periph.h"
#include "sim/dsp/simdsp.h"

// Device 0 of the board's table needs no boot; device 1 does.
inline const u8 kDev1Mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};

class Periph : public ::testing::Test {
protected:
    simdsp::Dsp sim;
    std::string dir;
    void SetUp() override;
    void TearDown() override;
    // Opens device 1 (needs a boot) and lets the DSP answer as it.
    void open_boot_device();
    // A VoIP connection with its own copy of the VoIP defaults.
    SChnl *add_conn(u16 msp, u32 conn, u16 slot = 0);
    // Commands the DSP was sent, optionally of one function code (or, for
    // the boot loader, one command code).
    std::vector<simdsp::Cmd> sent(int fc = -1) const;
    std::vector<simdsp::Cmd> boot_sent(int code = -1) const;
    // Waits until the DSP has been sent n commands of the function code.
    bool wait_sent(u16 fc, size_t n, u32 ms = 3000) const;
};

// Events that a callback saw: code and the record's first 16 bytes.
struct EventLog {
    std::mutex mu;
    std::vector<std::pair<u32, std::vector<u8>>> seen;
    bool wait(u32 code, u32 ms);
};
extern EventLog g_events;
void record_event(u32 code, void *data);

// A message as the receive side hands it on, built by hand: one FIFO-form
// command (length, index, type, class, function code, then words from
// byte 6 on).
struct HandMsg {
    std::vector<u8> fifo;
    SGtlMsg msg{};
    HandMsg(u16 chnl, u8 len, u8 type, u8 cls, u16 fc, const std::vector<u8> &from6);
};

// Completion callback results of asynchronous calls (apart from the
// connection tests' own, which share the test program).
namespace periph_env {
struct Completions {
    std::mutex mu;
    std::vector<std::pair<u32, i32>> seen;   // id, status
    bool wait(size_t n, u32 ms);
};
extern Completions g_done;
void record_done(u32 id, u8 level, i32 status, void *data, u32 len, u32 reqId);
} // namespace periph_env
using periph_env::Completions;
using periph_env::g_done;
using periph_env::record_done;
