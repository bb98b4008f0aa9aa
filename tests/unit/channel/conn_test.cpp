// A port's DSP connection: create and destroy with the trace redirection,
// the request tracker, the response hook's side work.
#include <cstring>

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "channel/dsp/hooks.h"
#include "channel/dsp/passthru.h"
#include "board/relay.h"
#include "channel/dsp/query.h"
#include "channel/dsp/relay.h"
#include "channel/dsp/tracker.h"
#include "dsp/vdl_priv.h"
#include "sim/dsp/conn.h"
#include "tests/unit/channel/chan_env.h"

namespace {

class DspConn : public ChanDsp {
protected:
    // Function codes (and their class) the port's trace switches sent,
    // leaving out what the library sends for a connection itself.
    std::vector<std::pair<u16, u8>> passthru()
    {
        std::vector<std::pair<u16, u8>> out;
        // Code 0x8000 is kept whatever its class, because it opens and closes the switch-on
        // sequence. The library may send it too, so callers compare one end of the list and not
        // the whole.
        for (const auto &c : sim.log())
            if (c.cls == 0xC2 || c.fc == 0x8000) out.push_back({c.fc, c.cls});
        return out;
    }
};

} // namespace

// With no trace port set, creating a connection must log no command of class 0xC2.
TEST_F(DspConn, CreateWithoutTraceSendsNoPassThru)
{
    open();
    Vdl_Create_Channel(4);
    EXPECT_EQ(chan_conn_id(4), 4);
    for (const auto &c : sim.log()) EXPECT_NE(c.cls, 0xC2) << fcs(sim.log());
}

TEST_F(DspConn, TraceRedirectionOnCreateAndOffOnDestroy)
{
    open();
    ud_set_trace_port(2, 1);
    ud_set_spu_trace_port(2, 0x3);
    EXPECT_NE(console().find("   ud trace for port #2 - enabled"), std::string::npos);
    Vdl_Create_Channel(2);
    const std::vector<std::pair<u16, u8>> on = {
        {0x8000, 2},    {0x0001, 0xC2}, {0x0E01, 0xC2}, {0x0E00, 0xC2}, {0x0803, 0xC2},
        {0x0802, 0xC2}, {0x1010, 0xC2}, {0x1011, 0xC2}, {0x1012, 0xC2}, {0x1013, 0xC2},
        {0x00EC, 0xC2}, {0x00FB, 0xC2}, {0x00FB, 0xC2}, {0x8000, 2},
    };
    // The library's own create commands come first.
    auto seen = passthru();
    ASSERT_GE(seen.size(), on.size()) << fcs(sim.log());
    // Only the last 14 entries are compared, as the create commands before them may include
    // 0x8000. The size check above keeps the subtraction from going before the start of the list.
    const std::vector<std::pair<u16, u8>> last(seen.end() - (long)on.size(), seen.end());
    EXPECT_EQ(last, on) << fcs(sim.log());
    // The create adds 0x80 to the requested mask 0x03. The destroy must take it off again, leaving
    // 0x03.
    EXPECT_EQ(chan_spu_trace(2), 0x83);
    EXPECT_EQ(ud_applied(2), 1);
    const auto log = sim.log();
    EXPECT_EQ(log.back().word(8), 1);   // the enable with the channel's SSRC template

    // Switched off in between: the destroy still takes the traces off.
    ud_set_trace_port(2, 2);
    ud_set_spu_trace_port(2, 0x3);      // keeps bit 7
    EXPECT_EQ(chan_spu_trace(2), 0x83);
    // Removes the create commands, so that the next list starts with the destroy.
    sim.clear_log();
    Vdl_Destroy_Channel(2);
    const std::vector<std::pair<u16, u8>> off = {
        {0x0E01, 0xC2}, {0x0E00, 0xC2}, {0x0803, 0xC2}, {0x0802, 0xC2}, {0x1010, 0xC2}, {0x1011, 0xC2},
        {0x1012, 0xC2}, {0x1013, 0xC2}, {0x00EC, 0xC2}, {0x00FB, 0xC2}, {0x00FB, 0xC2},
    };
    // Then the library's own destroy commands.
    seen = passthru();
    ASSERT_GE(seen.size(), off.size()) << fcs(sim.log());
    // Here the front is compared: the traces must go off before the library takes the connection
    // down.
    const std::vector<std::pair<u16, u8>> first(seen.begin(), seen.begin() + (long)off.size());
    EXPECT_EQ(first, off) << fcs(sim.log());
    // The switch-off uses the same function codes as the switch-on, so zero in word 8 is what
    // tells them apart.
    for (const auto &c : sim.log()) {
        if (c.cls == 0xC2) {
            EXPECT_EQ(c.word(8), 0) << std::hex << c.fc;
        }
    }
    EXPECT_EQ(chan_spu_trace(2), 0x03);
    EXPECT_EQ(ud_applied(2), 0);
    EXPECT_EQ(chan_conn_id(2), -1);
}

TEST_F(DspConn, RefusedDestroyStillFreesThePort)
{
    open();
    Vdl_Create_Channel(6);
    ASSERT_EQ(chan_conn_id(6), 6);
    chan_set_ip_enabled(6, 1);
    chan_add_srtp_dir(6, 1);
    chan_set_pots_enable(6, 6);
    // Makes the DSP answer code 0x0011 with status 3. The port's record must still return to its
    // idle values, -1 for the connection id and pots setting and 0 for the others, or the port
    // would keep state from a finished call.
    sim.set_status(0x0011, 3);
    Vdl_Destroy_Channel(6);
    EXPECT_EQ(chan_conn_id(6), -1);
    EXPECT_EQ(chan_ip_enabled(6), 0);
    EXPECT_EQ(chan_srtp_dirs(6), 0);
    EXPECT_EQ(chan_pots_enable(6), -1);
}

TEST_F(DspConn, InterfaceSelectionIsCached)
{
    open();
    // Forgets the last selection, so that the first call below has to send its command.
    set_last_lan_id(-1);
    EXPECT_EQ(vdl_selectNIF(2), 0);
    EXPECT_EQ(vdl_selectNIF(2), 0);
    // A refused interface leaves the remembered one at 2.
    EXPECT_EQ(vdl_selectNIF(6), -1);
    EXPECT_EQ(last_lan_id(), 2);
    EXPECT_EQ(vdl_setDefaultDest(2, 5), 0);
    const auto log = sim.log();
    // Four calls leave two commands: neither the repeated selection nor the refused one reaches
    // the DSP.
    ASSERT_EQ(log.size(), 2u) << fcs(log);
    EXPECT_EQ(log[0].fc, 0x0701);
    EXPECT_EQ(log[0].word(8), 5);
    EXPECT_EQ(log[0].word(10), 1);
    EXPECT_EQ(log[1].fc, 0x0702);
    EXPECT_EQ(log[1].word(8), 5);
    EXPECT_EQ(log[1].word(10), 1);
    EXPECT_EQ(log[1].word(12), 0);
}

TEST_F(DspConn, VoiceStatisticsDisplay)
{
    open();
    set_relay_fd(board_relay_open());   // the DSP info entries, as start-up makes them
    csp_initRelay(8);
    Vdl_Create_Channel(3);
    std::vector<u32> st(43);
    // Each value is 1000 plus its index, so a printed number shows which statistic it came from:
    // 1041 is statistic 41.
    for (u32 i = 0; i < 43; i++) st[i] = 1000 + i;
    ASSERT_NE(DMGR_GetConnection(3), nullptr);
    // The DSP files statistics under the connection's own channel id, not port number 3, so the
    // connection must exist first.
    sim.set_voice_stats(DMGR_GetConnection(3)->usMSPChnlId, st);
    console();
    EXPECT_EQ(va_StatisticsVoipCombinedVoice(3, 17), 0);
    const std::string out = console();
    // Display word 12 is statistic 12: the statistics start at answer byte 8.
    EXPECT_NE(out.find("      1012 : Number of Tx Voice Packets"), std::string::npos) << out;
    EXPECT_NE(out.find("      1041 : Discarded Packets Due to Channel Inactive"), std::string::npos) << out;
    EXPECT_NE(out.find(", 270, 0, 0]"), std::string::npos) << out;   // the type-14 head line
    // Direction 16 asks for the virtual id, which has no entry.
    EXPECT_EQ(va_StatisticsVoipCombinedVoice(3, 16), 0);
    const std::string none = console();
    // The call returns 0 even when no connection matches, so only the printed text shows the
    // failure.
    EXPECT_NE(none.find("NOT VDL_statVoipCombinedVoice"), std::string::npos);
    EXPECT_NE(none.find("invalid statistics!"), std::string::npos);

    // Distinct values tie each printed line to its position: 11 is entry 1 and 88 is entry 8.
    sim.set_nif_stats({0, 11, 22, 33, 44, 55, 66, 77, 88});
    EXPECT_EQ(va_StatisticsNIF(1), 0);
    const std::string nif = console();
    EXPECT_NE(nif.find("        11 : Emitted Frames"), std::string::npos) << nif;
    EXPECT_NE(nif.find("        88 : Received VLAN frames with E-RIF"), std::string::npos) << nif;
}

TEST(DspTracker, RequestIdsCompletionsAndTheOneTimeCleanUp)
{
    GlobalInit();
    ASSERT_TRUE(tracker_create_tree());
    SVdlRequest a{}, b{};
    // The last argument decides whether a completion function is attached. The ids count up from 1
    // either way.
    InitRequestStruct(&a, CheckResult_PEP, 1);
    InitRequestStruct(&b, CheckResult_PEP, 0);
    EXPECT_EQ(a.uiReqId, 1u);
    EXPECT_EQ(b.uiReqId, 2u);
    EXPECT_NE(a.pfnReqCompletion, nullptr);
    EXPECT_EQ(b.pfnReqCompletion, nullptr);
    ResultNode *n = nullptr;
    ASSERT_EQ(AddResNode(&n, 5, 0, a.uiReqId, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->connId, 5u);
    CheckResult_PEP(5, 0, 0, nullptr, 0, 99);   // no record: nothing changes
    EXPECT_EQ(tracker_answers(), 0u);
    // The matching id counts one answer and takes the record out of the tree, so the search below
    // finds nothing.
    CheckResult_PEP(5, 0, 0, nullptr, 0, a.uiReqId);
    EXPECT_EQ(tracker_answers(), 1u);
    EXPECT_EQ(UT_SearchInAVLTree(tracker_tree(), (i32)a.uiReqId), nullptr);
    // The first clean-up clears the tree pointer and raises the counter to 1. The second call
    // further down must leave that counter alone.
    CleanUp(nullptr, tracker_tree(), 0);
    EXPECT_EQ(tracker_tree(), nullptr);
    EXPECT_EQ(tracker_cleaned_up(), 1u);
    // Without its tree a request fails alone; the clean-up does not run again.
    EXPECT_EQ(AddResNode(&n, 5, 0, 3, nullptr, nullptr, nullptr, 0), -1);
    u8 notHeap[4];   // a second clean-up frees nothing (freeing this would fault)
    CleanUp(notHeap, nullptr, 1);
    EXPECT_EQ(vdl_initialized(), 0);
    EXPECT_EQ(tracker_cleaned_up(), 1u);
}

TEST(DspTracker, ThreadAttributes)
{
    pthread_attr_t a;
    EXPECT_EQ(initPthrAttr(nullptr, 3), -1);
    // A negative priority keeps the creator's scheduling, while 3 below selects SCHED_FIFO
    // explicitly at that priority.
    ASSERT_EQ(initPthrAttr(&a, -1), 0);
    int v = -1;
    pthread_attr_getdetachstate(&a, &v);
    EXPECT_EQ(v, PTHREAD_CREATE_DETACHED);
    pthread_attr_getinheritsched(&a, &v);
    EXPECT_EQ(v, PTHREAD_INHERIT_SCHED);
    // POSIX leaves initialising a live attribute object undefined, so it is destroyed before being
    // set up again.
    pthread_attr_destroy(&a);
    ASSERT_EQ(initPthrAttr(&a, 3), 0);
    pthread_attr_getinheritsched(&a, &v);
    EXPECT_EQ(v, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_getschedpolicy(&a, &v);
    EXPECT_EQ(v, SCHED_FIFO);
    sched_param sp{};
    pthread_attr_getschedparam(&a, &sp);
    EXPECT_EQ(sp.sched_priority, 3);
    // Started even where real-time scheduling is refused.
    static std::atomic<int> ran;
    pthread_t t;
    // The lambda converts to a thread function only because it captures nothing, which is why the
    // flag is static.
    ASSERT_EQ(tc_pthread_create(&t, &a, [](void *) -> void * { ran = 1; return nullptr; }, nullptr), 0);
    // Waits at most 200 times 5 ms, about one second, for the thread to set the flag, since
    // nothing joins it.
    for (int i = 0; i < 200 && !ran; i++) usleep(5000);
    EXPECT_EQ(ran.load(), 1);
    pthread_attr_destroy(&a);
}

TEST(DspHelpers, FieldsAndParameters)
{
    char f[32];
    // Fields count from the first delimiter, so "ABC" is skipped: index 0 is "12", 1 is "3" and 2
    // is "45". The result is the field's length, and an index past the last field returns 0 with
    // the buffer untouched.
    EXPECT_EQ(vdl_btVersionDelimiter("ABC_12_3_45", '_', 0, f), 2u);
    EXPECT_STREQ(f, "12");
    EXPECT_EQ(vdl_btVersionDelimiter("ABC_12_3_45", '_', 2, f), 2u);
    EXPECT_STREQ(f, "45");
    std::strcpy(f, "keep");
    EXPECT_EQ(vdl_btVersionDelimiter("ABC_12_3_45", '_', 3, f), 0u);
    EXPECT_STREQ(f, "keep");
    // The parameters are 16-bit words, low byte first, from byte 8 on: 1, 2, 3. Index 2 is the
    // word at bytes 12 and 13; a first byte of 12 refuses it and 13 accepts it.
    u8 a[16] = {12, 0, 4, 6, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0};
    u16 v = 0;
    EXPECT_EQ(vdl_getRespondedPara(a, 2, &v), -1);
    a[0] = 13;
    EXPECT_EQ(vdl_getRespondedPara(a, 2, &v), 0);
    EXPECT_EQ(v, 3);
    // A start later than the end means the counter wrapped at 1000: 1000 - 900 + 100 = 200.
    // Without a wrap it is a plain difference, 900 - 100 = 800.
    EXPECT_EQ(RTC_GetInterval(900, 100, 1000), 200u);
    EXPECT_EQ(RTC_GetInterval(100, 900, 1000), 800u);
    EXPECT_EQ(msp_intSwap(0x1234), 0x3412);
}

TEST(DspHook, VersionLinesAndAlerts)
{
    // Command head and the rest of line 0, then four lines.
    std::vector<u8> fifo = {40, 7, 4, 6, 0x25, 0x00, 0, 0, 'x', '\r'};
    for (const char *l : {"MSP_A\r", "SPU_B\r", "T38_C\r", "DDD\r"}) fifo.insert(fifo.end(), l, l + std::strlen(l));
    fifo.resize(44, 0);
    SGtlMsg m{3, (u16)fifo.size(), 0xFFFF, 0, (u32)fifo.size(), fifo.data()};
    vp_gtlReadCB(0, &m);
    EXPECT_STREQ(dsp_msp_code(), "MSP_A");
    EXPECT_STREQ(dsp_spu_code(), "SPU_B");
    EXPECT_STREQ(dsp_t38_code(), "T38_C");
    // A line longer than 31 characters is cut.
    std::vector<u8> lng = {80, 7, 4, 6, 0x25, 0x00, 0, 0, '\r'};
    lng.insert(lng.end(), 40, 'L');
    lng.push_back('\r');
    lng.resize(80, 0);
    SGtlMsg m2{3, (u16)lng.size(), 0xFFFF, 0, (u32)lng.size(), lng.data()};
    vp_gtlReadCB(0, &m2);
    // The second message replaces "MSP_A" with the first 31 of its 40 letters.
    EXPECT_EQ(std::string(dsp_msp_code()), std::string(31, 'L'));
    // Messages too short for a command are passed over.
    u8 tiny[4] = {8, 0, 0x75, 6};
    // Only 4 bytes are present although the first one says 8. Nothing is checked afterwards; the
    // call just has to return.
    SGtlMsg m3{3, 4, 0xFFFF, 0, 4, tiny};
    vp_gtlReadCB(0, &m3);
}
