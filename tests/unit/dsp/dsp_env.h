// Shared pieces of the DSP library tests: the application hooks as a test
// observes them, the in-process DSP, and command builders worked by hand.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/vdl_priv.h"
#include "sim/dsp/simdsp.h"

// What the hooks saw.
struct HookSeen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<u32> acks;                     // mm_fcdHandleAck
    std::vector<std::pair<u32, std::vector<u8>>> rx;   // mm_fcdRxHandle: conn, fifo
    std::vector<u32> drains;                   // mm_drainBufInd
    std::vector<u8> links;                     // check_link_status
    std::vector<std::vector<u8>> answers;      // vp_gtlReadCB: fifo of every answer
    bool wait(const std::function<bool()> &pred, int ms)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::milliseconds(ms), pred);
    }
};
extern HookSeen g_seen;
// The link state as the test's check_link_status keeps it.
extern u32 g_LinkStatus;

// One FIFO-form command: length, index 0, type, class, function code, then
// the words from byte 6 on (word 0 included), padded to 4 bytes.
std::vector<u8> cmd_bytes(u8 len, u8 type, u8 cls, u16 fc, std::vector<u16> words);

// A pass-through message over the given commands, ended by 4 zero bytes.
struct PtMsg {
    std::vector<u8> fifo;
    SGtlMsg msg{};
    explicit PtMsg(const std::vector<std::vector<u8>> &cmds, u16 chnl = 0xFFFF);
};

// Library opened on device 0 against the in-process DSP, with the
// response time-out shortened to 2 s.
class DspLib : public ::testing::Test {
protected:
    simdsp::Dsp sim;
    std::string dir;
    void SetUp() override;
    void TearDown() override;
    // An MSP channel with a connection id, made straight in the registry.
    SChnl *add_channel(u16 msp, u32 conn);
    i32 pass(u32 id, u8 level, PtMsg &m, std::vector<u8> *answer = nullptr);
};
