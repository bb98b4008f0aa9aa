// Commands that the DSP link refuses to send: the caller gets the send's
// failure, and no response timer or request is left waiting for an answer
// that will never come.
#include <functional>

#include "board/bench/dsplink_fault.h"
#include "dsp/mspcmds/mspcmds.h"
#include "tests/unit/dsp/periph_env.h"

namespace {

struct Refused {
    const char *name;
    u16 fc;
    bool onSupv;                          // sent on the supervisor channel
    std::function<i32(SChnl *supv, SChnl *conn)> send;
};

const u8 kDtmf[6] = {1, 0, 1, 0, 1, 1};

const Refused kRefused[] = {
    {"dtmf options", 0x8002, false, [](SChnl *, SChnl *c) { return VCORE_VoipDtmfOpt(c, kDtmf, nullptr); }},
    {"participant destroy", 0x9313, true, [](SChnl *s, SChnl *c) { return VCORE_DestroyPart(s, c->usMSPChnlId, 2); }},
    {"conference destroy", 0x9311, true, [](SChnl *s, SChnl *) { return VCORE_DestroyConf(s, 2); }},
    {"channel removal", 0x0011, true, [](SChnl *s, SChnl *c) { return VCORE_DestroyChannel(s, c->usMSPChnlId); }},
    {"channel creation", 0x0010, true, [](SChnl *s, SChnl *) { return VCORE_CreateChannel(s, 2, 5); }},
};

bool empty_list(const SChnl *ch) { return !ch->pstReqList || UT_IsListEmpty(ch->pstReqList); }

} // namespace

TEST_F(Periph, ACommandTheLinkRefusesReportsTheFailureAndLeavesNothingWaiting)
{
    SChnl *supv = &DMGR_GetDevice(0)->stSupvChnl;
    SChnl *conn = add_conn(3, 30);
    ASSERT_NE(conn, nullptr);
    for (const Refused &c : kRefused) {
        SCOPED_TRACE(c.name);
        SChnl *on = c.onSupv ? supv : conn;
        sim.clear_log();
        bench_dsplink_refuse_sends(true);
        const i32 r = c.send(supv, conn);
        bench_dsplink_refuse_sends(false);
        EXPECT_EQ(r, GTL_ERR_OP_FAILED);
        EXPECT_EQ(on->ucTimerArmed, 0);
        EXPECT_TRUE(empty_list(on));
        EXPECT_TRUE(sent(c.fc).empty());
        // With the link back the same command goes out and waits for its
        // answer: the refusal, not the command, made the call fail.
        EXPECT_EQ(c.send(supv, conn), 0);
        EXPECT_TRUE(wait_sent(c.fc, 1));
    }
}

namespace {

const u8 kConfParams[4] = {1, 1, 0, 0};
const u8 kMacA[6] = {0x02, 0, 0, 0, 0, 0x01};
const u8 kMacB[6] = {0x02, 0, 0, 0, 0, 0x02};
const u8 kTdm[24] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 32, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// A conference's time-slot command through the pass-through call: class 6,
// type 0, function 0x9316, the conference number filled in by the library.
i32 conf_pass_through()
{
    u8 fifo[12] = {10, 0, 0, 6, 0x16, 0x93};
    SGtlMsg m{};
    m.usTypeFlags = 3;
    m.usFifoSize = sizeof fifo;
    m.uiFifoLen = sizeof fifo;
    m.pucFifo = fifo;
    return VDL_PassThru(500, 2, &m, nullptr, nullptr, nullptr);
}

// Calls whose request ends on a refused send: made blocking, each gives the
// send's failure at once instead of waiting for a time-out.
struct RefusedCall {
    const char *name;
    bool withPart;                        // an IP-side participant 601 in conference 500
    std::function<i32()> call;
};

const RefusedCall kCalls[] = {
    {"conference destroy", false, [] { return VDL_DestroyConference(500, nullptr); }},
    {"conference destroy with a participant", true, [] { return VDL_DestroyConference(500, nullptr); }},
    {"participant destroy", true, [] { return VDL_DestroyParticipant(601, nullptr); }},
    {"participant leaving through the connection call", true, [] { return VDL_DestroyConnection(601, nullptr); }},
    {"device Ethernet header", false, [] { return VDL_SetEthMac(0, 1, kMacA, kMacB, nullptr); }},
    {"TDM parameters", false, [] { return VDL_SetTDMParams(0, kTdm, nullptr); }},
    {"connection creation", false, [] { return VDL_CreateConnection(0, 700, 2, 5, 1, nullptr, nullptr); }},
    {"conference command passed through", false, conf_pass_through},
};

} // namespace

TEST_F(Periph, ARequestWhoseCommandTheLinkRefusesEndsWithTheFailure)
{
    SChnl *supv = &DMGR_GetDevice(0)->stSupvChnl;
    for (const RefusedCall &c : kCalls) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(VDL_CreateConference(0, 500, kConfParams, 0, nullptr, nullptr), 0);
        if (c.withPart) {
            ASSERT_EQ(VDL_CreateIpSideParticipant(500, 601, nullptr, nullptr), 0);
        }
        SChnl *part = DMGR_GetConnection(601);
        bench_dsplink_refuse_sends(true);
        const i32 r = c.call();
        bench_dsplink_refuse_sends(false);
        EXPECT_EQ(r, GTL_ERR_OP_FAILED);
        EXPECT_EQ(supv->ucTimerArmed, 0);
        EXPECT_TRUE(empty_list(supv));
        if ((part = DMGR_GetConnection(601))) {
            EXPECT_EQ(part->ucTimerArmed, 0);
            EXPECT_TRUE(empty_list(part));
            ASSERT_EQ(VDL_DestroyParticipant(601, nullptr), 0);
        }
        EXPECT_EQ(DMGR_GetConnection(700), nullptr);
        if (DMGR_GetConfById(500)) {
            ASSERT_EQ(VDL_DestroyConference(500, nullptr), 0);
        }
    }
}
