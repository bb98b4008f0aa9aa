// Connections against the in-process DSP: the commands of a creation, its
// move to the new channel, enable and disable, and destroy across two
// channels.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/unit/dsp/dsp_env.h"

using namespace std::chrono;
using simdsp::Fault;

namespace {

std::vector<u16> fcs(const std::vector<simdsp::Cmd> &log, size_t from = 0)
{
    std::vector<u16> v;
    for (size_t i = from; i < log.size(); i++) v.push_back(log[i].fc);
    return v;
}

std::atomic<int> g_cbCount{0};
std::atomic<i32> g_cbStatus{1};
void on_done(u32, u8, i32 st, void *, u32, u32)
{
    // The status is stored before the count goes up, so a waiter that sees the new count also
    // reads the status belonging to it.
    g_cbStatus = st;
    g_cbCount++;
}

} // namespace

TEST_F(DspLib, FirstVoipCreationSetsUpTheDeviceThenLoadsTheChannel)
{
    ASSERT_EQ(VDL_CreateConnection(0, 10, 2, 3, 1, nullptr, nullptr), 0);
    auto log = sim.log();
    // Three commands set up the device and create the channel, then eight load it: 3 + 8 = 11.
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(fcs(log), (std::vector<u16>{0x010A, 0x0013, 0x0010, 0x8001, 0x8000, 0x8006, 0x8090, 0x8005, 0x805B,
                                          0x8002, 0x8092}));
    // The channel does not exist yet, so these three go out on the supervisor channel, 0xFFFF.
    for (int i = 0; i < 3; i++) EXPECT_EQ(log[i].chnl, 0xFFFF);
    EXPECT_EQ(log[2].word(8), 2);   // connection type
    EXPECT_EQ(log[2].word(10), 3);  // timeslot
    // From the fourth command on, all carry the same message number and the new channel's number,
    // 0.
    for (size_t i = 3; i < log.size(); i++) {
        EXPECT_EQ(log[i].msg, log[3].msg) << i;   // one message
        EXPECT_EQ(log[i].chnl, 0);
    }
    EXPECT_EQ(log[4].word(8), 1);   // voice path opened
    SChnl *c = DMGR_GetConnection(10);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->usMSPChnlId, 0);
    EXPECT_EQ(c->usTimeSlot, 3);
    EXPECT_EQ(((SVoipParams *)c->pvChnlParams)->aucVceOpt[7], 1);   // the law
    EXPECT_EQ(DMGR_GetDevice(0)->ucMultiCmd, 1);
    EXPECT_EQ(DMGR_GetDevice(0)->ucSpuState, 1);

    sim.clear_log();
    ASSERT_EQ(VDL_CreateConnection(0, 11, 2, 4, 0, nullptr, nullptr), 0);
    log = sim.log();
    // One creation command and the eight channel commands, 1 + 8 = 9: 0x010A and 0x0013 belong to
    // the first creation on the device and are not repeated.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].fc, 0x0010);
    EXPECT_EQ(log[1].chnl, 1);
    EXPECT_EQ(DMGR_GetConnection(11)->usMSPChnlId, 1);
}

TEST_F(DspLib, CreationRefusalsAndOtherTypes)
{
    ASSERT_EQ(VDL_CreateConnection(0, 10, 2, 0, 1, nullptr, nullptr), 0);
    // Both the device and the connection number are bad here, and the connection already in use is
    // what gets reported. With the free number 12 below, the unknown device shows instead.
    EXPECT_EQ(VDL_CreateConnection(9, 10, 2, 0, 1, nullptr, nullptr), -68002);
    EXPECT_EQ(VDL_CreateConnection(9, 12, 2, 0, 1, nullptr, nullptr), -68001);
    // The last number is the law, and 2 is refused where 0 and 1 are taken.
    EXPECT_EQ(VDL_CreateConnection(0, 12, 2, 0, 2, nullptr, nullptr), -68004);
    sim.clear_log();
    // Type 5 has no option messages, so the channel creation is the only command.
    EXPECT_EQ(VDL_CreateConnection(0, 13, 5, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(fcs(sim.log()), (std::vector<u16>{0x0010}));
    sim.clear_log();
    EXPECT_EQ(VDL_CreateConnection(0, 14, 7, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(fcs(sim.log()), (std::vector<u16>{0x0010, 0x8003, 0x8026}));
    // A refused option message fails the call but leaves the connection.
    sim.set_status(0x8001, 4);
    // A DSP status comes back to the caller negated: 4 becomes -4.
    EXPECT_EQ(VDL_CreateConnection(0, 15, 2, 0, 0, nullptr, nullptr), -4);
    EXPECT_NE(DMGR_GetConnection(15), nullptr);
    // A refused channel creation leaves nothing.
    sim.set_status(0x0010, 6);
    EXPECT_EQ(VDL_CreateConnection(0, 16, 2, 0, 0, nullptr, nullptr), -6);
    EXPECT_EQ(DMGR_GetConnection(16), nullptr);
}

TEST_F(DspLib, PendingCreationIsCalledBackOnce)
{
    SVdlRequest rq{5, on_done};
    // -68012 says that the request was taken and is still running; its result comes only through
    // the callback.
    EXPECT_EQ(VDL_CreateConnection(0, 20, 2, 0, 1, &rq, nullptr), -68012);
    ASSERT_TRUE(g_seen.wait([] { return g_cbCount.load() == 1; }, 3000));
    EXPECT_EQ(g_cbStatus.load(), 0);
    EXPECT_NE(DMGR_GetConnection(20), nullptr);
    // Leaves time for a wrong second callback to arrive before the count is read again.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(g_cbCount.load(), 1);
}

TEST_F(DspLib, EnableAndDisableSwitchTheVoicePath)
{
    ASSERT_EQ(VDL_CreateConnection(0, 10, 2, 0, 1, nullptr, nullptr), 0);
    sim.clear_log();
    // In mode 0 the missing IP header stops the enable before any command is sent; mode 2 below
    // does not ask for one.
    DMGR_GetDevice(0)->ucIpMode = 0;
    EXPECT_EQ(VDL_EnableConnection(10, nullptr), -68022);
    EXPECT_TRUE(sim.log().empty());
    DMGR_GetDevice(0)->ucIpMode = 2;
    EXPECT_EQ(VDL_EnableConnection(10, nullptr), 0);
    EXPECT_EQ(VDL_DisableConnection(10, nullptr), 0);
    auto log = sim.log();
    // Enable and disable send the same command, and bit 3 of its first parameter word tells them
    // apart.
    ASSERT_EQ(fcs(log), (std::vector<u16>{0x8001, 0x8001}));
    EXPECT_EQ(log[0].word(8) & 0x08, 0);      // byte 4 (disable) clear
    EXPECT_EQ(log[1].word(8) & 0x08, 0x08);   // and set
    EXPECT_EQ(VDL_EnableConnection(99, nullptr), -68002);
}

TEST_F(DspLib, DestroyClosesTheVoicePathThenRemovesTheChannel)
{
    ASSERT_EQ(VDL_CreateConnection(0, 10, 2, 0, 1, nullptr, nullptr), 0);
    sim.clear_log();
    // The DSP refuses the removal: the blocking caller gets that status
    // (from the part of the request that ran on the supervisor channel)
    // and the connection is back to normal.
    sim.set_status(0x0011, 7);
    EXPECT_EQ(VDL_DestroyConnection(10, nullptr), -7);
    SChnl *c = DMGR_GetConnection(10);
    ASSERT_NE(c, nullptr);
    // State 0 is the normal one; a connection left in its destroying state would refuse the second
    // destroy below.
    EXPECT_EQ(c->ucChnlState, 0);
    auto log = sim.log();
    ASSERT_EQ(fcs(log), (std::vector<u16>{0x8000, 0x0011}));
    // The close goes out on the connection's own channel, the removal on the supervisor channel,
    // so one request runs across two channels.
    EXPECT_EQ(log[0].chnl, 0);
    EXPECT_EQ(log[0].word(8), 0);
    EXPECT_EQ(log[1].chnl, 0xFFFF);
    EXPECT_EQ(log[1].word(8), 0);
    sim.set_status(0x0011, 0);
    sim.clear_log();
    // The voice path is closed now: only the removal goes out.
    EXPECT_EQ(VDL_DestroyConnection(10, nullptr), 0);
    EXPECT_EQ(fcs(sim.log()), (std::vector<u16>{0x0011}));
    EXPECT_EQ(DMGR_GetConnection(10), nullptr);
    EXPECT_EQ(VDL_DestroyConnection(10, nullptr), -68002);
}

TEST_F(DspLib, PendingDestroyIsCalledBackOnceAndRefusesOtherRequests)
{
    ASSERT_EQ(VDL_CreateConnection(0, 10, 2, 0, 1, nullptr, nullptr), 0);
    // The delayed answer to the close keeps the destroy running while the pass-through below is
    // tried.
    sim.add_fault({0x8000, Fault::Delay, 300, 1});
    SVdlRequest rq{9, on_done};
    EXPECT_EQ(VDL_DestroyConnection(10, &rq), -68012);
    PtMsg m({cmd_bytes(10, 0, 2, 0x8014, {0, 1})}, 0);
    EXPECT_EQ(VDL_PassThru(10, 0, &m.msg, nullptr, nullptr, nullptr), -68027);
    ASSERT_TRUE(g_seen.wait([] { return g_cbCount.load() == 1; }, 3000));
    EXPECT_EQ(g_cbStatus.load(), 0);
    // The record has to be gone by the time the callback has been seen.
    EXPECT_EQ(DMGR_GetConnection(10), nullptr);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(g_cbCount.load(), 1);
    // The supervisor channel goes on serving.
    PtMsg d({cmd_bytes(10, 0, 6, 0x0405, {0, 2})});
    EXPECT_EQ(pass(0, 1, d), 0);
}
