// Conferences and their participants against the in-process DSP.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/unit/dsp/periph_env.h"

using simdsp::Cmd;

namespace {

const u8 kParams[4] = {1, 1, 0, 0};

// Keeps just the channel and function code of each command, so one comparison checks both the
// order of the commands and the channel each went to, with 0xFFFF for the supervisor channel.
std::vector<std::pair<u16, u16>> fcs(const std::vector<Cmd> &cmds)
{
    std::vector<std::pair<u16, u16>> out;
    for (const Cmd &c : cmds) out.push_back({c.chnl, c.fc});
    return out;
}

// A completion callback that keeps the handler of its channel busy for a
// while and notes how many conference creates the DSP had seen by its end.
std::atomic<int> g_slowState{0};
// Written before g_slowState becomes 2, so a thread that reads state 2 also reads the finished
// count.
std::atomic<size_t> g_createsAtEnd{0};
simdsp::Dsp *g_slowSim;

// A plain function pointer cannot capture the fixture, so the simulator comes in through
// g_slowSim, which must be set before the request is made. State 1 means the callback is running,
// 2 that it has finished.
void slow_done(u32, u8, i32, void *, u32, u32)
{
    g_slowState = 1;
    // The pause gives the test thread time to make its second request while this callback still
    // occupies the handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t n = 0;
    for (const auto &c : g_slowSim->log())
        if (c.cls != 4 && c.fc == 0x9310) n++;
    g_createsAtEnd = n;
    g_slowState = 2;
}

} // namespace

TEST_F(Periph, ARequestStartsOnlyOnceTheHandlerOfItsChannelHasReturned)
{
    // The first create's answer is lost: its time-out ends it on the timer
    // thread, whose callback still runs in the channel's handler while the
    // next request is made. A step run beside it could have its answer
    // handled before it has set its next state.
    g_slowSim = &sim;
    g_slowState = 0;
    // The drop must hit the first create alone, because the second one is expected to succeed.
    sim.add_fault({0x9310, simdsp::Fault::Drop, 0, 1});
    SVdlRequest slow{9, slow_done};
    // Passing a request record makes the call return at once as pending, which leaves this thread
    // free to overlap the callback.
    ASSERT_EQ(VDL_CreateConference(0, 501, kParams, 0, nullptr, &slow), VDL_REQ_PENDING);
    // The deadline turns a callback that never comes into a failed assertion below instead of an
    // endless loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_slowState == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The state has to be exactly 1 here: 2 would mean the callback had already ended, and the
    // next request would no longer overlap it.
    ASSERT_EQ(g_slowState, 1);
    ASSERT_EQ(VDL_CreateConference(0, 502, kParams, 0, nullptr, nullptr), 0);
    // The blocking create came back only after the callback had finished. The count of 1 taken at
    // the callback's end, against 2 creates in the log now, shows that the second command was held
    // back until then.
    EXPECT_EQ(g_slowState, 2);
    EXPECT_EQ(g_createsAtEnd, 1u);
    EXPECT_EQ(sent(0x9310).size(), 2u);
    EXPECT_EQ(DMGR_GetConfById(501), nullptr);
    ASSERT_NE(DMGR_GetConfById(502), nullptr);
    // Read now because the record is gone once the conference is destroyed, while the simulator's
    // list can only be searched by this number.
    const u16 no = DMGR_GetConfById(502)->usConfNo;
    // The conference's teardown, asked for at once, is whole.
    ASSERT_EQ(VDL_DestroyConference(502, nullptr), 0);
    EXPECT_EQ(DMGR_GetConfById(502), nullptr);
    for (u16 left : sim.periph().conferences()) EXPECT_NE(left, no);
}

TEST_F(Periph, ConferenceCreationAndItsDts)
{
    ASSERT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), 0);
    EXPECT_EQ(fcs(sent()), (std::vector<std::pair<u16, u16>>{{0xFFFF, 0x9310}}));
    // The expected word is 3, bits 0 and 1 both set.
    EXPECT_EQ(sent()[0].word(8), 1 | 1 << 1);
    SConf *c = DMGR_GetConfById(500);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(sim.periph().conferences(), (std::vector<u16>{c->usConfNo}));
    EXPECT_EQ(DMGR_GetConfByNo(0, c->usConfNo), c);
    // An id already in use is refused with -68023, the same code that a participant gets further
    // down for an unknown conference.
    EXPECT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), -68023);

    // The DTS flag without a record sends the defaults, enabled.
    sim.clear_log();
    ASSERT_EQ(VDL_CreateConference(0, 501, kParams, 1, nullptr, nullptr), 0);
    auto dts = sent(0x9316);
    ASSERT_EQ(dts.size(), 1u);
    // The DTS command names the conference by the number it was given at creation, not by the
    // caller's id 501.
    EXPECT_EQ(dts[0].word(8), DMGR_GetConfById(501)->usConfNo);
    EXPECT_EQ(dts[0].word(10), 1);
    EXPECT_EQ(dts[0].word(12), 60);
    // Command words are unsigned, so -440 is compared as 65096.
    EXPECT_EQ(dts[0].word(14), (u16)-440);
    // With a record of the caller's.
    u8 mine[24] = {};
    // Byte 2 of the record comes out at byte 12 of the command, where the default of 60 stood in
    // the case before.
    msp_put16(mine + 2, 77);
    sim.clear_log();
    ASSERT_EQ(VDL_CreateConference(0, 502, kParams, 1, mine, nullptr), 0);
    EXPECT_EQ(sent(0x9316).at(0).word(12), 77);

    EXPECT_EQ(VDL_CreateConference(0, 503, nullptr, 0, nullptr, nullptr), -68004);
    EXPECT_EQ(VDL_CreateConference(8, 503, kParams, 0, nullptr, nullptr), -68001);
    // A status from the DSP reaches the caller negated, so 3 becomes -3, and the failed create
    // must leave no conference registered under its id.
    sim.set_status(0x9310, 3);
    EXPECT_EQ(VDL_CreateConference(0, 503, kParams, 0, nullptr, nullptr), -3);
    EXPECT_EQ(DMGR_GetConfById(503), nullptr);
}

TEST_F(Periph, ParticipantCreationHoldAndMute)
{
    ASSERT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), 0);
    SConf *conf = DMGR_GetConfById(500);
    sim.clear_log();
    ASSERT_EQ(VDL_CreateTdmSideParticipant(500, 600, 17, 1, nullptr, nullptr), 0);
    SChnl *p = DMGR_GetConnection(600);
    ASSERT_NE(p, nullptr);
    // This one number serves as the participant's command channel and as its index in the
    // conference's apstPart.
    const u16 id = p->usMSPChnlId;
    // Create on the supervisor channel, then the participant's own channel.
    EXPECT_EQ(fcs(sent()), (std::vector<std::pair<u16, u16>>{{0xFFFF, 0x9312}, {id, 0x8001}, {id, 0x8000}}));
    EXPECT_EQ(sent(0x9312)[0].word(8), 0);
    EXPECT_EQ(sent(0x9312)[0].word(10), 17);
    // The call was given conference id 500, but the DSP is told the conference number.
    EXPECT_EQ(sent(0x9312)[0].word(12), conf->usConfNo);
    EXPECT_EQ(sent(0x8000)[0].word(8), 10);   // TDM side: operation 10
    EXPECT_EQ(p->ucPartKind, 0);
    EXPECT_EQ(p->pstConf, conf);
    EXPECT_EQ(conf->apstPart[id], p);

    sim.clear_log();
    ASSERT_EQ(VDL_CreateIpSideParticipant(500, 601, nullptr, nullptr), 0);
    SChnl *q = DMGR_GetConnection(601);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(sent(0x8000)[0].word(8), 0);    // IP side keeps the defaults
    EXPECT_EQ(q->ucPartKind, 1);

    sim.clear_log();
    ASSERT_EQ(VDL_PutParticipantOnHold(600, 2, 601, nullptr), 0);
    auto hold = sent(0x9315);
    ASSERT_EQ(hold.size(), 1u);
    EXPECT_EQ(hold[0].chnl, 0xFFFF);
    // The call takes connection ids 600 and 601, while the command carries the DSP channel numbers
    // of both, with the conference number taken from the participant's own record.
    EXPECT_EQ(hold[0].words, (std::vector<u16>{0, id, conf->usConfNo, 2, q->usMSPChnlId}));
    ASSERT_EQ(VDL_MuteParticipant(601, 1, nullptr), 0);
    EXPECT_EQ(sent(0x9314).at(0).words, (std::vector<u16>{0, q->usMSPChnlId, conf->usConfNo, 1, 0}));

    // A participant cannot be its own partner, and in the next call 3 is outside the accepted
    // range of the second argument.
    EXPECT_EQ(VDL_PutParticipantOnHold(600, 2, 600, nullptr), -68002);
    EXPECT_EQ(VDL_PutParticipantOnHold(600, 3, 601, nullptr), -68004);
    // This connection exists but belongs to no conference, so muting it is refused just like an
    // unknown participant.
    add_conn(9, 109);
    EXPECT_EQ(VDL_MuteParticipant(109, 1, nullptr), -68002);
    // Connection id 600 is already taken. The two calls after it fail on an unknown conference and
    // on a fourth argument of 2.
    EXPECT_EQ(VDL_CreateTdmSideParticipant(500, 600, 1, 0, nullptr, nullptr), -68002);
    EXPECT_EQ(VDL_CreateTdmSideParticipant(999, 602, 1, 0, nullptr, nullptr), -68023);
    EXPECT_EQ(VDL_CreateTdmSideParticipant(500, 602, 1, 2, nullptr, nullptr), -68004);
}

TEST_F(Periph, DestroyingAConferenceRemovesItsParticipantsFirst)
{
    ASSERT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), 0);
    ASSERT_EQ(VDL_CreateTdmSideParticipant(500, 600, 17, 0, nullptr, nullptr), 0);
    ASSERT_EQ(VDL_CreateIpSideParticipant(500, 601, nullptr, nullptr), 0);
    const u16 tdm = DMGR_GetConnection(600)->usMSPChnlId, ip = DMGR_GetConnection(601)->usMSPChnlId;
    // The teardown goes by slot, so the command order expected below holds only if the TDM side
    // has the lower number.
    ASSERT_LT(tdm, ip);
    sim.clear_log();
    ASSERT_EQ(VDL_DestroyConference(500, nullptr), 0);
    // Slot order: the TDM side's open voice path is closed on its own
    // channel before its destroy; the IP side's is closed already.
    EXPECT_EQ(fcs(sent()), (std::vector<std::pair<u16, u16>>{
                               {tdm, 0x8000}, {0xFFFF, 0x9313}, {0xFFFF, 0x9313}, {0xFFFF, 0x9311}}));
    // Operation 0 closes the path that creation had opened with operation 10.
    EXPECT_EQ(sent(0x8000)[0].word(8), 0);
    auto parts = sent(0x9313);
    EXPECT_EQ(parts[0].word(8), tdm);
    EXPECT_EQ(parts[1].word(8), ip);
    EXPECT_EQ(DMGR_GetConnection(600), nullptr);
    EXPECT_EQ(DMGR_GetConnection(601), nullptr);
    EXPECT_EQ(DMGR_GetConfById(500), nullptr);
    // The simulator's own lists are checked as well as the registry, since either side could keep
    // a leftover without the other.
    EXPECT_TRUE(sim.periph().participants().empty());
    EXPECT_TRUE(sim.periph().conferences().empty());
    EXPECT_EQ(VDL_DestroyConference(500, nullptr), -68002);

    // Without participants: exactly one command.
    ASSERT_EQ(VDL_CreateConference(0, 501, kParams, 0, nullptr, nullptr), 0);
    sim.clear_log();
    ASSERT_EQ(VDL_DestroyConference(501, nullptr), 0);
    EXPECT_EQ(fcs(sent()), (std::vector<std::pair<u16, u16>>{{0xFFFF, 0x9311}}));
}

TEST_F(Periph, AFailedParticipantDestroyStillUnregistersTheConference)
{
    ASSERT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), 0);
    ASSERT_EQ(VDL_CreateIpSideParticipant(500, 601, nullptr, nullptr), 0);
    // The participant's destroy will fail with 7, which the completion callback is to report as
    // -7.
    sim.set_status(0x9313, 7);
    SVdlRequest r{5, record_done};
    // The call itself only says that the request is under way; the failure arrives through the
    // callback, so the registry is not checked before the wait has ended.
    ASSERT_EQ(VDL_DestroyConference(500, &r), -68012);
    ASSERT_TRUE(g_done.wait(1, 3000));
    {
        std::lock_guard<std::mutex> g(g_done.mu);
        // The callback gets the conference id 500, not the 5 from the request record.
        EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{500, -7}));
    }
    EXPECT_EQ(DMGR_GetConfById(500), nullptr);
    // The conference's own destroy is not sent after the participant's has failed, although its
    // registration is dropped.
    EXPECT_TRUE(sent(0x9311).empty());
}

TEST_F(Periph, TheParticipantDestroyHandlerClosesTheVoicePathFirst)
{
    ASSERT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), 0);
    ASSERT_EQ(VDL_CreateTdmSideParticipant(500, 600, 17, 0, nullptr, nullptr), 0);
    ASSERT_EQ(VDL_CreateIpSideParticipant(500, 601, nullptr, nullptr), 0);
    SConf *conf = DMGR_GetConfById(500);
    // Submits the handler straight to the supervisor channel, without going through a VDL call. It
    // is given a DSP channel number, not a connection id.
    auto destroy = [&](u16 id) {
        // Zeroed so that the fields not set here start out empty. Neither this block nor the user
        // data is freed by the test.
        SVdlReq *r = (SVdlReq *)calloc(1, sizeof(SVdlReq));
        u16 *blk = (u16 *)malloc(sizeof(u16));
        *blk = id;
        r->pvUserData = blk;
        r->pfnReqHdlr = VCORE_DestroyParticipant;
        return periph_submit(&DMGR_GetDevice(0)->stSupvChnl, r, nullptr, nullptr);
    };
    for (u32 conn : {600u, 601u}) {
        SCOPED_TRACE(conn);
        const u16 id = DMGR_GetConnection(conn)->usMSPChnlId;
        // Only the TDM side, connection 600, has an open voice path and so needs the extra close
        // command.
        const bool open = conn == 600;
        sim.clear_log();
        ASSERT_EQ(destroy(id), 0);
        std::vector<std::pair<u16, u16>> want;
        if (open) want.push_back({id, 0x8000});
        want.push_back({0xFFFF, 0x9313});
        EXPECT_EQ(fcs(sent()), want);
        EXPECT_EQ(DMGR_GetConnection(conn), nullptr);
        EXPECT_EQ(conf->apstPart[id], nullptr);
    }
    // Channel 3 belongs to no participant, so the handler refuses it.
    EXPECT_EQ(destroy(3), -68002);
}

TEST_F(Periph, AParticipantLeavesThroughTheConnectionCalls)
{
    ASSERT_EQ(VDL_CreateConference(0, 500, kParams, 0, nullptr, nullptr), 0);
    ASSERT_EQ(VDL_CreateIpSideParticipant(500, 601, nullptr, nullptr), 0);
    const u16 id = DMGR_GetConnection(601)->usMSPChnlId;
    sim.clear_log();
    ASSERT_EQ(VDL_DestroyParticipant(601, nullptr), 0);
    auto d = sent(0x9313);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].word(8), id);
    EXPECT_EQ(DMGR_GetConnection(601), nullptr);
    // An emptied slot is what lets the conference's destroy below send a single command; a stale
    // entry would be torn down a second time.
    EXPECT_EQ(DMGR_GetConfById(500)->apstPart[id], nullptr);
    sim.clear_log();
    ASSERT_EQ(VDL_DestroyConference(500, nullptr), 0);
    EXPECT_EQ(fcs(sent()), (std::vector<std::pair<u16, u16>>{{0xFFFF, 0x9311}}));
}
