// Switch of a VoIP connection to T.38: on a fax tone when the connection
// may switch by itself, and on request.
#include <cstring>
#include <unistd.h>

#include "tests/unit/dsp/periph_env.h"

using simdsp::Cmd;

namespace {

// One logged command reduced to its channel and function code. Equality looks at these two fields
// alone, so the parameter words need checks of their own through sent(fc) and word().
struct Step {
    u16 chnl, fc;
    bool operator==(const Step &o) const { return chnl == o.chnl && fc == o.fc; }
};
std::ostream &operator<<(std::ostream &os, const Step &s) { return os << s.chnl << ":" << std::hex << s.fc; }

// Keeps the order of the log, so comparing the result with a literal list checks the sequence of
// commands as well as their number.
std::vector<Step> steps(const std::vector<Cmd> &cmds)
{
    std::vector<Step> out;
    for (const Cmd &c : cmds) out.push_back({c.chnl, c.fc});
    return out;
}

// Copies the bytes because the record is a byte array with no alignment promised for a u32. The
// value comes out in host byte order.
u32 rd32(const u8 *p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

TEST_F(Periph, AFaxToneWithTheSwitchMaskSetSwitchesTheConnectionToT38)
{
    SChnl *c = add_conn(5, 105, 21);
    SVoipParams *vp = (SVoipParams *)c->pvChnlParams;
    vp->ucAutoT38 = 1;
    vp->aucVceOpt[7] = 0;
    // Registered before the tone is sent, since the end of the switch is observed only through
    // this callback.
    ASSERT_EQ(VDL_RegisterEventCallback(105, 0, record_event), 0);
    sim.send_indication(5, 0x800D, {0x20});   // local CNG tone
    ASSERT_TRUE(g_events.wait(13, 3000));
    SChnl *now = DMGR_GetConnection(105);
    // The switch keeps the connection's record and changes its type and DSP channel in place. Its
    // parameters must be read again afterwards, now as SFoipParams.
    ASSERT_EQ(now, c);
    EXPECT_EQ(now->usChnlType, 7);
    EXPECT_NE(now->usMSPChnlId, 5);
    // The lookup by DSP channel moves with the connection: the new number finds the same record
    // and slot 5 is empty.
    EXPECT_EQ(DMGR_GetChannel(0, now->usMSPChnlId), c);
    EXPECT_EQ(DMGR_GetChannel(0, 5), nullptr);
    const u16 id = now->usMSPChnlId;
    // Voice path already closed: destroy and create on the supervisor
    // channel, then fax options and level on the new channel.
    EXPECT_EQ(steps(sent()), (std::vector<Step>{{0xFFFF, 0x0011}, {0xFFFF, 0x0010}, {id, 0x8003}, {id, 0x8026}}));
    EXPECT_EQ(sent(0x0011)[0].word(8), 5);
    EXPECT_EQ(sent(0x0010)[0].word(8), 7);
    // The third argument of add_conn, 21, comes back in the create command, so the new channel
    // takes it over from the old one.
    EXPECT_EQ(sent(0x0010)[0].word(10), 21);
    EXPECT_EQ(sent(0x8026)[0].word(8), 10);
    const SFoipParams *fp = (const SFoipParams *)now->pvChnlParams;
    EXPECT_EQ(fp->aucVceOpt[7], 0);   // the law is kept
    std::lock_guard<std::mutex> g(g_events.mu);
    ASSERT_EQ(g_events.seen.size(), 1u);
    const auto &rec = g_events.seen[0].second;
    // The event record holds the connection id in bytes 0 to 3, a signed result in bytes 4 to 7
    // and the reason in byte 8.
    EXPECT_EQ(rd32(&rec[0]), 105u);
    EXPECT_EQ((i32)rd32(&rec[4]), 0);
    EXPECT_EQ(rec[8], 1);   // the reason: local CNG
}

TEST_F(Periph, FaxTonesThatDoNotSwitchAreReported)
{
    SChnl *c = add_conn(5, 105, 21);
    SVoipParams *vp = (SVoipParams *)c->pvChnlParams;
    ASSERT_EQ(VDL_RegisterEventCallback(105, 0, record_event), 0);
    // Switching on, but the mask lacks the tone; then switching off.
    vp->ucAutoT38 = 1;
    vp->usAutoT38Mask = 0x02;
    sim.send_indication(5, 0x800D, {0x20});
    // The first report must be in before the settings change below, or the first tone could be
    // judged by the second pair of settings.
    ASSERT_TRUE(g_events.wait(1, 3000));
    vp->ucAutoT38 = 0;
    vp->usAutoT38Mask = 0x3F;
    sim.send_indication(5, 0x800D, {0x20});
    // Both reports carry event code 1, so the second is recognised by the list reaching two
    // entries: at most 300 tries of 10 ms, about 3 s. The lock is released before each sleep so
    // that the callback can append.
    for (int i = 0; i < 300; i++) {
        {
            std::lock_guard<std::mutex> g(g_events.mu);
            if (g_events.seen.size() >= 2) break;
        }
        usleep(10000);
    }
    {
        std::lock_guard<std::mutex> g(g_events.mu);
        ASSERT_EQ(g_events.seen.size(), 2u);
        EXPECT_EQ(g_events.seen[1].first, 1u);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(c->usChnlType, 2);
}

TEST_F(Periph, SwitchOnRequestTakesTheFaxSettingsOfItsRecord)
{
    SChnl *c = add_conn(5, 105, 21);
    ((SVoipParams *)c->pvChnlParams)->stVopena.uVoiceOperation = 1;
    // The fax settings start at byte 4 of the record, and byte 16 is the level that appears as 7
    // in command 0x8026.
    u8 opt[20] = {};
    const u8 fax[9] = {1, 1, 2, 5, 3, 1, 0, 2, 3};
    std::memcpy(opt + 4, fax, 9);
    opt[16] = 7;
    SVdlRequest r{9, record_done};
    // With a request given, -68012 means the switch was started; its real result, 0, arrives later
    // in record_done.
    ASSERT_EQ(VDL_SwitchToT38(105, opt, &r), -68012);
    ASSERT_TRUE(g_done.wait(1, 3000));
    {
        std::lock_guard<std::mutex> g(g_done.mu);
        EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{105, 0}));
    }
    auto cmds = sent();
    // Close, destroy, create, fax options and level: one command more than for a connection whose
    // voice path is already closed.
    ASSERT_EQ(cmds.size(), 5u);
    // The open voice path is closed first, on the old channel.
    EXPECT_EQ(cmds[0].chnl, 5);
    EXPECT_EQ(cmds[0].fc, 0x8000);
    EXPECT_EQ(cmds[0].word(8), 0);
    auto fo = sent(0x8003);
    ASSERT_EQ(fo.size(), 1u);
    EXPECT_EQ(fo[0].word(8), 0x751A);
    EXPECT_EQ(fo[0].word(10), 0x00FF);
    EXPECT_EQ(fo[0].word(12), 0x13);
    EXPECT_EQ(sent(0x8026).at(0).word(8), 7);

    // A FoIP connection and a conference participant do not switch.
    sim.clear_log();
    EXPECT_EQ(VDL_SwitchToT38(105, nullptr, nullptr), -68037);
    SChnl *p = add_conn(6, 106);
    // Kind 0 makes the connection a participant and is refused; kind 2 is put back so that the
    // last case gets past this check and reaches the destroy.
    p->ucPartKind = 0;
    EXPECT_EQ(VDL_SwitchToT38(106, nullptr, nullptr), -68037);
    p->ucPartKind = 2;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(VDL_SwitchToT38(999, nullptr, nullptr), -68002);
    // A refused destroy ends the switch; the connection keeps its channel.
    sim.set_status(0x0011, 4);
    // Without a request the call returns the final result itself: status 4 from the DSP becomes
    // -4.
    EXPECT_EQ(VDL_SwitchToT38(106, nullptr, nullptr), -4);
    EXPECT_EQ(p->usMSPChnlId, 6);
    EXPECT_EQ(p->usChnlType, 2);
    // The failed command must not stay queued on the supervisor channel.
    EXPECT_TRUE(UT_IsListEmpty(DMGR_GetDevice(0)->stSupvChnl.pstReqList));
}

TEST_F(Periph, ACreatedConnectionSwitchesOnAFaxToneAndCanBeDestroyedAfter)
{
    ASSERT_EQ(VDL_CreateConnection(0, 700, 2, 9, 1, nullptr, record_event), 0);
    SChnl *c = DMGR_GetConnection(700);
    ASSERT_NE(c, nullptr);
    const u16 before = c->usMSPChnlId;
    SVoipParams *vp = (SVoipParams *)c->pvChnlParams;
    vp->ucAutoT38 = 1;
    vp->usAutoT38Mask = 0x08;   // remote ANS
    // Drops the create command of VDL_CreateConnection, so that the first 0x0010 found below is
    // the one sent by the switch.
    sim.clear_log();
    sim.send_indication(before, 0x805C, {0x2003});
    ASSERT_TRUE(g_events.wait(13, 3000));
    c = DMGR_GetConnection(700);
    EXPECT_EQ(c->usChnlType, 7);
    EXPECT_EQ(sent(0x0010).at(0).word(10), 9);
    {
        std::lock_guard<std::mutex> g(g_events.mu);
        // The reason byte has the same bit as the mask that let this tone through.
        EXPECT_EQ(g_events.seen.back().second[8], 0x08);
    }
    EXPECT_EQ(VDL_DestroyConnection(700, nullptr), 0);
    EXPECT_EQ(DMGR_GetConnection(700), nullptr);
}
