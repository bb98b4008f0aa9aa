// Statistics requests, reports and DSP alarms against the in-process DSP:
// report bytes worked out by hand, the cycles the reports come at, the voice
// counters' increases over channels that come and go, the interface counters
// file, and the alarm table between the DSP receive thread and the cycle.
#include <atomic>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "channel/dsp/tracker.h"
#include "channel/stats.h"
#include "channel/voicepath.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"
#include "runtime/wake.h"
#include "tests/unit/channel/dsp_link.h"
#include "tests/unit/dsp_sim_env.h"

namespace {

using Bytes = std::vector<u8>;

// Encodes one information element as id, one length byte, then the value. The length is cut to
// eight bits, so a value must stay within 255 bytes for the bytes to parse; the values built here
// are far shorter.
Bytes ie(u8 id, Bytes v)
{
    Bytes out = {id, (u8)v.size()};
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes the low n bytes of v with the highest first, so be(70000, 4) gives 00 01 11 70. Going
// through u64 lets the same helper build both the 4-byte and the 8-byte counters.
Bytes be(u64 v, int n)
{
    Bytes out;
    for (int i = n - 1; i >= 0; i--) out.push_back((u8)(v >> (8 * i)));
    return out;
}

const Bytes kMsid = {0xDE, 0xAD, 0xBE, 0xEF};

// Slots, alarm table and trace switch outlive a single test, so the fixture resets them around
// each one. The helpers build requests and expected reports from plain bytes, which keeps the
// checks independent of the encoder being tested.
class Stats : public ChanDspLink {
protected:
    void SetUp() override
    {
        ChanDspLink::SetUp();
        mkdir((root + "/proc").c_str(), 0755);
        mkdir((root + "/proc/net").c_str(), 0755);
        for (u8 s = 0; s < NMS_STAT_SLOTS; s++) clearStatBuffer(s);
        // Sends whatever an earlier test left in the alarm table, so that the table starts empty.
        checkDspAlarm();
        set_trace_switch(TR_NMS, 0);
    }
    void TearDown() override
    {
        set_trace_switch(TR_NMS, 0);
        ChanDspLink::TearDown();
    }
    // The two bytes of element 23 differ by channel (channel 4 gets 9C 48), so that several
    // connections can exist side by side. The assert pins connection id to channel number, which
    // the later checks by channel rely on.
    void connect(u8 ch)
    {
        Bytes o = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, (u8)(0x40 + 2 * ch), 27, 1, 0, 82, 4, 1, 2, 3, 4};
        connect_voice(ch, o.data(), (u16)o.size());
        ASSERT_EQ(chan_conn_id(ch), ch);
    }
    // The reports of a code sent since the last call.
    std::vector<Bytes> reports(u8 code = 0x90)
    {
        std::vector<Bytes> out;
        for (SentEvent &s : sent()) {
            EXPECT_EQ(s.callid, callid_state().call_id[0]);
            if (s.code == code) out.push_back(s.data);
        }
        return out;
    }
    // Replaces the whole counters file under the test's root; the change shows at the next read of
    // it.
    void netdev(const std::string &text) { std::ofstream(root + "/proc/net/dev") << text; }
    // A statistics order's IE list: indication, item, period, count and more.
    static Bytes request(u8 item, u8 period, u16 count, Bytes more = {}, Bytes msid = kMsid)
    {
        return cat({ie(1, msid), ie(2, {1}), ie(3, {item}), ie(4, {period}), ie(5, be(count, 2)), more});
    }
    static void start(Bytes ies)
    {
        // With a 4-byte MSID, element 1 takes bytes 0 to 5 and element 2 bytes 6 to 8, so element
        // 3 has its id at 9, its length at 10 and its value at 11. A shorter MSID or another order
        // would pick the wrong handler.
        const u8 item = ies.size() > 11 ? ies[11] : 0;   // the value of IE 3
        if (item == 1) startPacketStatGathering((u16)ies.size(), ies.data());
        else startVoiceStatGathering((u16)ies.size(), ies.data());
    }
    // Builds the 18 bytes before the counters: 6 for the MSID, 3 for the item, 3 for the period, 4
    // for the report number and 2 for the header of element 6. The argument before is the number
    // of reports already sent for the request, so the first report carries 0.
    static Bytes head(u8 item, u8 period, u16 before, u8 len, Bytes msid = kMsid)
    {
        return cat({ie(1, msid), ie(3, {item}), ie(4, {period}), ie(5, be(before, 2)), {6, len}});
    }
    // The length 32 is fixed, so c must hold exactly eight totals of four bytes each, in the order
    // of the report.
    static Bytes voice_report(u8 period, u16 before, std::vector<u32> c)
    {
        Bytes r = head(2, period, before, 32);
        for (u32 v : c) {
            Bytes b = be(v, 4);
            r.insert(r.end(), b.begin(), b.end());
        }
        return r;
    }
};

// The row for eth0 sits among names that contain or extend it (veth0, eth0.5, eth0:1), so a loose
// match would pick up the 111, 222 or 333 rows. Its byte counts exceed 32 bits: 4294967396 is 2^32
// + 100 and would shrink to 100 if read too narrowly.
const char kNetdev[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n"
    "    lo:     900       9    0    0    0     0          0         0      900       9    0    0    0     0       "
    "0          0\n"
    " veth0: 111 1 1 1 1 1 1 1 111 1 1 1 1 1 1 1\n"
    "eth0.5: 222 2 2 2 2 2 2 2 222 2 2 2 2 2 2 2\n"
    "  eth0: 4294967396 70000 3 4 5 6 7 8 5000000000 80000 9 10 11 12 13 14\n"
    "eth0:1: 333 3 3 3 3 3 3 3 333 3 3 3 3 3 3 3\n";

// The report puts packets before bytes, the reverse of the file's columns. Four 8-byte counters
// and twelve 4-byte ones make 32 + 48 = 80 bytes, the length given in the header.
Bytes packet_counters_of_kNetdev()
{
    return cat({be(70000, 8), be(4294967396ull, 8), be(3, 4), be(4, 4), be(5, 4), be(6, 4), be(7, 4), be(8, 4),
                be(80000, 8), be(5000000000ull, 8), be(9, 4), be(10, 4), be(11, 4), be(12, 4), be(13, 4),
                be(14, 4)});
}

} // namespace

// The count includes the report sent at the start: count 4 gives one at once and three periodic
// ones. A period unit is ten cycles, so period 2 means every 20 cycles.
TEST_F(Stats, PacketReportsComeAtOnceAndEveryPeriodThenTheSlotIsFree)
{
    netdev(kNetdev);
    start(request(1, 2, 4));
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    const Bytes counters = packet_counters_of_kNetdev();
    EXPECT_EQ(r[0], cat({head(1, 2, 0, 80), counters}));
    ASSERT_EQ(r[0].size(), 98u);
    // The 20th, 40th and 60th cycle report; the counters are read afresh.
    std::vector<int> at;
    // Runs well past cycle 60 to show that nothing more is sent once the count is used up.
    for (int cycle = 1; cycle <= 200; cycle++) {
        if (cycle == 30) netdev("  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
        nms_stat_cycle();
        for (const Bytes &b : reports()) {
            at.push_back(cycle);
            ASSERT_EQ(b.size(), 98u);
            // The cycle was pushed just before, so at.size() equals the number of earlier reports:
            // at cycle 20 it is 1, for the immediate one.
            EXPECT_EQ(Bytes(b.begin(), b.begin() + 18), head(1, 2, (u16)(at.size()), 80));
            // Bytes 18 to 25 hold the received packets, the second column of the row. The file
            // changes at cycle 30, so the reports at 40 and 60 must show 2 instead of 70000.
            EXPECT_EQ(Bytes(b.begin() + 18, b.begin() + 26), be(cycle < 30 ? 70000 : 2, 8));
        }
    }
    EXPECT_EQ(at, (std::vector<int>{20, 40, 60}));
    for (u8 s = 0; s < NMS_STAT_SLOTS; s++) EXPECT_EQ(nms_stat_slot(s).active, 0);
}

TEST_F(Stats, ReportCountsAndPeriods)
{
    netdev(kNetdev);
    struct Case {
        u8 period;
        u16 count;
        int cycles;
        std::vector<int> at;
    } cases[] = {
        {1, 3, 100, {10, 20}},
        {1, 1, 100, {10}},    // the first report and one periodic one
        {1, 0, 100, {10}},
        {3, 2, 100, {30}},
        {0, 2, 70000, {65536}},   // the countdown wraps
    };
    for (const Case &t : cases) {
        start(request(1, t.period, t.count));
        ASSERT_EQ(reports().size(), 1u);
        std::vector<int> at;
        for (int cycle = 1; cycle <= t.cycles; cycle++) {
            nms_stat_cycle();
            if (!reports().empty()) at.push_back(cycle);
        }
        EXPECT_EQ(at, t.at) << "period " << int(t.period) << " count " << t.count;
        for (u8 s = 0; s < NMS_STAT_SLOTS; s++) EXPECT_EQ(nms_stat_slot(s).active, 0);
    }
}

TEST_F(Stats, RefusedRequests)
{
    netdev(kNetdev);
    set_trace_switch(TR_NMS, 1);
    console();
    // Period 50 keeps periodic reports out of the way. The five MSIDs fill the slots in order, so
    // MSID 3 ends up in slot 3, and the sixth request finds no room and gets no report.
    for (u8 k = 0; k < 5; k++) start(request(1, 50, 10, {}, {0, 0, 0, k}));
    EXPECT_EQ(reports().size(), 5u);
    start(request(1, 50, 10, {}, {0, 0, 0, 9}));
    EXPECT_TRUE(reports().empty());
    EXPECT_NE(console().find("MAXIMUM NMS Stats over\r\n"), std::string::npos);
    // A stop with an MSID no slot holds changes nothing; one that matches
    // sends the last report and frees that slot.
    Bytes stop = cat({ie(1, {0, 0, 0, 7}), ie(2, {0})});
    stopStatGathering((u16)stop.size(), stop.data());
    EXPECT_TRUE(reports().empty());
    stop = cat({ie(1, {0, 0, 0, 3}), ie(2, {0})});
    stopStatGathering((u16)stop.size(), stop.data());
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    // The final report carries 1, since only the immediate report went out before the stop.
    EXPECT_EQ(Bytes(r[0].begin(), r[0].begin() + 18), head(1, 50, 1, 80, {0, 0, 0, 3}));
    EXPECT_EQ(nms_stat_slot(3).active, 0);
    for (u8 s = 0; s < NMS_STAT_SLOTS; s++) clearStatBuffer(s);
    console();

    struct Missing {
        Bytes ies;
        const char *text;
    } missing[] = {
        {cat({ie(2, {1}), ie(3, {1}), ie(4, {1}), ie(5, {0, 3})}), "NMS_IE_MSID is missing\r\n"},
        {cat({ie(1, {1, 2}), ie(2, {1}), ie(3, {1}), ie(4, {1}), ie(5, {0, 3})}), "NMS_IE_MSID is missing\r\n"},
        {cat({ie(1, kMsid), ie(2, {1}), ie(3, {1}), ie(5, {0, 3})}), "NMS_IE_STAT_PERIOD is missing\r\n"},
        {cat({ie(1, kMsid), ie(2, {1}), ie(3, {1}), ie(4, {1})}), "NMS_IE_STAT_TIME is missing\r\n"},
    };
    for (const Missing &m : missing) {
        // Calls the handler directly because start() reads the item at a fixed offset, which does
        // not hold once an element is left out. A refused request must send nothing and leave no
        // slot taken.
        startPacketStatGathering((u16)m.ies.size(), (u8 *)m.ies.data());
        EXPECT_TRUE(reports().empty());
        EXPECT_NE(console().find(m.text), std::string::npos) << m.text;
        for (u8 s = 0; s < NMS_STAT_SLOTS; s++) EXPECT_EQ(nms_stat_slot(s).active, 0);
    }
    // Voice targets of 3 and more are refused.
    start(request(2, 1, 5, ie(48, {3})));
    EXPECT_TRUE(reports().empty());
    EXPECT_NE(console().find("NMS_IE_STAT_TARGET(3) is invalid\r\n"), std::string::npos);
    for (u8 s = 0; s < NMS_STAT_SLOTS; s++) EXPECT_EQ(nms_stat_slot(s).active, 0);
}

TEST_F(Stats, NoTraceWithoutTheSwitch)
{
    netdev(kNetdev);
    console();
    // The sixth start, the voice target and the unmatched stop each take a refusal path, so five
    // reports and no text prove that those paths stay silent with the switch off.
    for (u8 k = 0; k < 6; k++) start(request(1, 50, 10, {}, {0, 0, 0, k}));
    start(request(2, 1, 5, ie(48, {7})));
    Bytes stop = cat({ie(1, {0, 0, 0, 9}), ie(2, {0})});
    stopStatGathering((u16)stop.size(), stop.data());
    EXPECT_EQ(reports().size(), 5u);
    const std::string out = console();
    for (const char *text : {"MAXIMUM", "NMS_IE", "Gathering", "rx :"}) EXPECT_EQ(out.find(text), std::string::npos) << out;
}

// Channel 0 is the top bit, so channel n adds 0x80000000 >> n: channels 0 and 4 give 0x80000000 +
// 0x08000000 = 0x88000000. Target 1 selects all channels and overrides the list, while target 2
// without a list selects none.
TEST_F(Stats, VoiceMasks)
{
    struct Case {
        Bytes more;
        u32 mask;
    } cases[] = {
        {cat({ie(48, {2}), ie(49, {0, 4})}), 0x88000000u},
        {cat({ie(48, {0}), ie(49, {1, 3, 9, 5})}), 0x50000000u},   // 9 ends the list
        {cat({ie(48, {1}), ie(49, {1})}), 0xFFFFFFFFu},
        {ie(49, {7}), 0x01000000u},                                // no target: the list
        {ie(48, {2}), 0u},
    };
    for (const Case &t : cases) {
        start(request(2, 5, 3, t.more));
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(nms_stat_slot(0).channel_mask, t.mask);
        EXPECT_EQ(nms_stat_slot(0).type, 2);
        // Frees the slot so that the next case lands in slot 0 again, where the mask is looked up.
        clearStatBuffer(0);
    }
}

// Totals are kept per request: each report adds what the chosen channels' counters gained since
// the last reading, so a total does not fall when a DSP counter restarts or a connection goes.
TEST_F(Stats, VoiceReportsAddEachChannelsIncreases)
{
    dsp();
    connect(0);
    connect(4);
    connect(2);   // connected but not asked for
    const u16 m0 = msp(0), m4 = msp(4);
    // Channel 0's counters as the DSP holds them (set whole, so that they
    // can also go down); channel 4's grow until its connection goes.
    auto base0 = [&](u32 tx, u32 rx, u32 discard) {
        std::vector<u32> st(43);
        st[12] = tx;
        st[17] = rx;
        st[37] = discard;
        sim.set_voice_stats(m0, st);
    };
    base0(10, 20, 1);
    sim.add_voice_stat(m4, 12, 100);   // Tx voice
    sim.add_voice_stat(m4, 14, 2);     // comfort noise, Tx and Rx
    sim.add_voice_stat(m4, 19, 1);
    sim.add_voice_stat(m4, 42, 3);     // discards
    sim.add_voice_stat(m4, 22, 4);
    sim.add_voice_stat(m4, 23, 5);
    sim.add_voice_stat(m4, 24, 6);
    sim.add_voice_stat(m4, 27, 7);
    // A large value on the connected but unselected channel would show at once in the first total
    // if the mask were ignored.
    sim.add_voice_stat(msp(2), 12, 5000);
    start(request(2, 1, 50, cat({ie(48, {2}), ie(49, {0, 4})})));
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    // Sent voice is 10 + 100, received voice 20 + 0, comfort noise 2 + 1, and the last total adds
    // the discards 1 + 3. The four between come from channel 4's counters 22, 23, 24 and 27.
    EXPECT_EQ(r[0], voice_report(1, 0, {110, 20, 3, 4, 5, 6, 7, 4}));
    ASSERT_EQ(r[0].size(), 50u);

    // Ten cycles are one period here, so exactly one report is expected. The empty result keeps a
    // missing report from reading the back of an empty vector; the comparison then fails instead.
    auto cycle = [&](int n) {
        for (int i = 0; i < n; i++) nms_stat_cycle();
        auto got = reports();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? Bytes() : got.back();
    };
    // Only the increases are added, of both channels.
    base0(15, 20, 1);
    sim.add_voice_stat(m4, 40, 2);
    // Channel 0 went from 10 to 15, so sent voice rises by 5. Counter 40 is another of the
    // discards summed in the last total, which goes from 4 to 6.
    EXPECT_EQ(cycle(10), voice_report(1, 1, {115, 20, 3, 4, 5, 6, 7, 6}));
    EXPECT_EQ(cycle(10), voice_report(1, 2, {115, 20, 3, 4, 5, 6, 7, 6}));
    // The DSP restarted channel 0's counters: a value below the last one
    // is all new.
    base0(3, 0, 0);
    // Sent voice fell from 15 to 3, so all 3 are added: 115 + 3 = 118. The other two counters fell
    // to 0 and add nothing.
    EXPECT_EQ(cycle(10), voice_report(1, 3, {118, 20, 3, 4, 5, 6, 7, 6}));
    // A connection destroyed during the request is folded in once, and the
    // one made next counts from its own start.
    sim.add_voice_stat(m4, 12, 50);
    Vdl_Destroy_Channel(4);
    // The last 50 packets must be collected while the connection can still be read, so the destroy
    // itself folds them in and marks channel 4's bit. The next two reports both show 118 + 50 =
    // 168, which proves they are not counted twice.
    EXPECT_EQ(nms_stat_slot(0).folded_mask, 0x08000000u);
    EXPECT_EQ(cycle(10), voice_report(1, 4, {168, 20, 3, 4, 5, 6, 7, 6}));
    EXPECT_EQ(cycle(10), voice_report(1, 5, {168, 20, 3, 4, 5, 6, 7, 6}));
    connect(4);
    // The MSP is looked up again because the saved m4 belongs to the destroyed connection. The new
    // count starts from zero, so 7 is added in full: 168 + 7 = 175.
    sim.add_voice_stat(msp(4), 12, 7);
    EXPECT_EQ(cycle(10), voice_report(1, 6, {175, 20, 3, 4, 5, 6, 7, 6}));
    // The stop sends the last report with what came since.
    base0(3, 1, 0);
    Bytes stop = cat({ie(1, kMsid), ie(2, {0})});
    stopStatGathering((u16)stop.size(), stop.data());
    r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], voice_report(1, 7, {175, 21, 3, 4, 5, 6, 7, 6}));
    EXPECT_EQ(nms_stat_slot(0).active, 0);
}

// Element 4 has one byte per channel, 1 where a connection id is set and 0 where it is -1, so ids
// on channels 2 and 7 give 0 0 1 0 0 0 0 1. The ids are set by hand, with no DSP connection behind
// them, and are put back at the end.
TEST_F(Stats, LineStatus)
{
    for (u8 ch = 0; ch < 8; ch++) chan_set_conn_id(ch, -1);
    chan_set_conn_id(2, 2);
    chan_set_conn_id(7, 7);
    Send_Line_Status();
    auto r = reports(0x91);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (Bytes{1, 1, 1, 2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 3, 1, 1, 4, 8, 0, 0, 1, 0, 0, 0, 0, 1}));
    chan_set_conn_id(7, -1);
    chan_set_conn_id(2, -1);
}

TEST_F(Stats, AlarmsOfTheDspGoOutAtTheNextCycle)
{
    dsp();
    sim.send_alert(0x1234);
    std::vector<Bytes> got;
    // The alert arrives on the receive thread at an unknown moment, so cycles are run until it
    // shows up. Each pass must keep what it fetched, since reports() empties the queue.
    dsp_sim_env::poll_until([&] {
        nms_stat_cycle();
        for (Bytes &b : reports(0x92)) got.push_back(b);
        return !got.empty();
    }, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{1, 1, 3, 2, 1, 0xFF, 3, 2, 0x12, 0x34}));
    // A PHY register write the DSP refuses with status 5.
    sim.set_status(0x9330, 5);
    vdl_writeRegMDII(1, 0, 0x1200);
    got.clear();
    // One cycle is enough here, because the refusal is stored before the write call returns. The
    // alarm carries 5 in element 1 and the refused status, 0x0005, in element 3.
    nms_stat_cycle();
    for (Bytes &b : reports(0x92)) got.push_back(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 3), (Bytes{1, 1, 5}));
    EXPECT_EQ(Bytes(got[0].begin() + 6, got[0].end()), (Bytes{3, 2, 0, 5}));
    // A sent alarm leaves the table, so the following cycle has nothing to report.
    nms_stat_cycle();
    EXPECT_TRUE(reports(0x92).empty());
}

TEST_F(Stats, AlertGenerationOrder)
{
    dsp();
    set_trace_switch(TR_NMS, 1);
    console();
    makeAlertIND(0x55);
    const auto log = sim.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().fc, 0x0409);
    EXPECT_EQ(log.back().cls, 6);
    EXPECT_EQ(log.back().word(8), 0x55);
    EXPECT_EQ(log.back().word(10), 0);
    EXPECT_EQ(console().find("Alert Generation fail.!!!"), std::string::npos);
    // With the DSP silent the order runs into its timeout, so this call blocks and then prints the
    // failure text that was absent above.
    sim.set_silent(true);   // no answer within the query's 2 s
    makeAlertIND(0x55);
    EXPECT_NE(console().find("Alert Generation fail.!!!\r\n"), std::string::npos);
}

TEST_F(Stats, AlarmTableHoldsTenBetweenCycles)
{
    // The eleventh alarm is refused with 0 and does not overwrite an older one; the ten stored go
    // out in the order they came.
    for (u16 k = 0; k < 11; k++) EXPECT_EQ(saveDspAlarm(3, (u8)k, (u16)(0x100 + k)), k < 10 ? 1 : 0);
    nms_stat_cycle();
    auto r = reports(0x92);
    ASSERT_EQ(r.size(), 10u);
    for (u16 k = 0; k < 10; k++) EXPECT_EQ(r[k], (Bytes{1, 1, 3, 2, 1, (u8)k, 3, 2, 1, (u8)k}));
    // An index beyond the table must be ignored. The alarm stored next takes entry 0 of the
    // emptied table, so clearing 0 removes it before it is sent.
    clearDspAlarm(200);
    saveDspAlarm(5, 1, 2);
    clearDspAlarm(0);
    nms_stat_cycle();
    EXPECT_TRUE(reports(0x92).empty());
}

// The main loop sleeps through the cycle's ticks while it has no work: an
// alarm stored from the DSP's thread must wake it, and the work must be
// seen as long as a request runs.
TEST_F(Stats, TheCycleHasWorkWhileAnAlarmIsStoredOrARequestRuns)
{
    vm_wake loop;
    set_main_loop_wake(&loop);
    EXPECT_FALSE(nms_stat_pending());

    // The wake's count is taken before the alarm is stored and compared after the join, so the
    // change can only come from the ring.
    u32 seen = loop.seen();
    std::thread([] { saveDspAlarm(3, 1, 0x101); }).join();
    EXPECT_NE(loop.seen(), seen) << "the first alarm stored rings the loop";
    EXPECT_TRUE(nms_stat_pending());
    saveDspAlarm(3, 2, 0x102);
    nms_stat_cycle();
    EXPECT_EQ(reports(0x92).size(), 2u);
    EXPECT_FALSE(nms_stat_pending());

    // Cleared one by one.
    saveDspAlarm(3, 3, 0x103);
    saveDspAlarm(3, 4, 0x104);
    clearDspAlarm(0);
    EXPECT_TRUE(nms_stat_pending());
    // Clearing a free entry must not lower the number of stored alarms, or the one still in entry
    // 1 would no longer count as work and could wait while the loop sleeps.
    clearDspAlarm(0);   // already free
    EXPECT_TRUE(nms_stat_pending());
    clearDspAlarm(1);
    EXPECT_FALSE(nms_stat_pending());
    seen = loop.seen();
    saveDspAlarm(3, 5, 0x105);
    EXPECT_NE(loop.seen(), seen) << "an alarm after the table emptied rings again";
    checkDspAlarm();
    EXPECT_FALSE(nms_stat_pending());
    reports(0x92);

    // A request: pending until its last report frees the slot.
    netdev(kNetdev);
    start(request(1, 1, 2));
    EXPECT_TRUE(nms_stat_pending());
    int cycles = 0;
    while (nms_stat_pending() && cycles < 100) {
        nms_stat_cycle();
        cycles++;
    }
    // Count 2 with period 1 means a report at once and one at cycle 10, which frees the slot and
    // ends the pending state. The limit of 100 only stops a request that would not finish.
    EXPECT_EQ(cycles, 10);
    EXPECT_EQ(reports().size(), 2u);
    // The wake object lives on this test's stack, so the main loop's pointer must be cleared
    // before it goes.
    set_main_loop_wake(nullptr);
}

// The code is stored twice, split into the first two fields and whole in the third, so a report
// mixed from two alarms shows up. For k = 1000 the code is 7000 = 0x1B58, giving 1B, 58 and 1B 58.
TEST_F(Stats, AlarmsStoredWhileTheCycleSendsArriveWhole)
{
    std::atomic<bool> done{false};
    std::atomic<u32> stored{0};
    std::thread rx([&] {
        for (u32 k = 0; k < 20000; k++) {
            const u16 code = (u16)(k * 7);
            // A full table refuses an alarm and returns 0, so stored counts just those that must
            // arrive.
            stored += saveDspAlarm((u8)(code >> 8), (u8)code, code);
        }
        done = true;
    });
    u32 got = 0;
    bool whole = true;
    while (!done) {
        checkDspAlarm();
        for (const Bytes &b : reports(0x92)) {
            got++;
            const u16 code = (u16)(b[8] << 8 | b[9]);
            whole = whole && b[2] == (u8)(code >> 8) && b[5] == (u8)code;
        }
    }
    rx.join();
    // Alarms stored after the loop's last pass are still in the table once the thread has ended;
    // without this last round the two counts could differ.
    checkDspAlarm();
    for (const Bytes &b : reports(0x92)) {
        got++;
        const u16 code = (u16)(b[8] << 8 | b[9]);
        whole = whole && b[2] == (u8)(code >> 8) && b[5] == (u8)code;
    }
    EXPECT_TRUE(whole);
    // Equal counts show that no accepted alarm was lost or sent twice, and the check below rules
    // out a run in which nothing was stored.
    EXPECT_EQ(got, stored.load());
    EXPECT_GT(got, 0u);
}

// The name ends at a colon, but digits followed by a second colon belong to it, as in eth0:1.
// Without that second colon the digits are the first counter, set directly against the name:
// eth0:123 4 gives eth0 and 123. The returned pointer stands behind the closing colon.
TEST(StatsParsers, InterfaceNames)
{
    struct Case {
        const char *line;
        const char *name;
        const char *rest;
    } cases[] = {
        {"  eth0: 1 2", "eth0", " 1 2"},
        {"eth0:1: 5 6", "eth0:1", " 5 6"},
        {"eth0:123 4", "eth0", "123 4"},
        {"veth0: 7", "veth0", " 7"},
        {"eth0.5: 8", "eth0.5", " 8"},
        {" face |bytes", "", "ace |bytes"},   // behind the first character
        {"", "", ""},
    };
    for (const Case &t : cases) {
        char name[128] = "x";
        const char *rest = get_name(name, t.line);
        EXPECT_STREQ(name, t.name) << t.line;
        EXPECT_STREQ(rest, t.rest) << t.line;
    }
    // A name of 130 characters does not fit the 128-byte buffer. It is handled like a line without
    // a colon: an empty name, and a pointer one past the first character.
    const std::string longName = std::string(130, 'e') + ": 1";
    char name[128] = "x";
    EXPECT_STREQ(get_name(name, longName.c_str()), longName.c_str() + 1);
    EXPECT_STREQ(name, "");
}

TEST(StatsParsers, HostToNetworkOrder)
{
    const u16 a = 0x1234;
    const u32 b = 0x89ABCDEF;
    const u64 c = 0x0102030405060708ull;
    u8 out[8];
    Host2Net(out, &a, 2);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x12, 0x34}));
    Host2Net(out, &b, 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x89, 0xAB, 0xCD, 0xEF}));
    Host2Net(out, &c, 8);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    std::memset(out, 0xAA, sizeof out);
    // Sizes other than 2, 4 and 8 are not converted; the 0xAA fill shows that a size of 3 writes
    // nothing at all.
    Host2Net(out, &b, 3);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0xAA));
}

// New counters replace the old ones only after a full eth0 row has been read. A row cut off after
// three numbers, a file with just veth0, an empty file and an absent one all leave the previous
// values, compared over the whole structure.
TEST_F(Stats, UnreadableCountersChangeNothing)
{
    netdev(kNetdev);
    getPacketStat();
    const NmsPacketCounters before = nms_packet_counters();
    EXPECT_EQ(before.rx_bytes, 4294967396ull);
    for (const char *text : {"  eth0: 1 2 3\n", " veth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", ""}) {
        netdev(text);
        getPacketStat();
        EXPECT_EQ(std::memcmp(&before, &nms_packet_counters(), sizeof before), 0) << text;
    }
    unlink((root + "/proc/net/dev").c_str());
    getPacketStat();
    EXPECT_EQ(std::memcmp(&before, &nms_packet_counters(), sizeof before), 0);
}

TEST_F(Stats, ConsoleDisplays)
{
    dsp();
    connect(3);
    std::vector<u32> st(43);
    // Each counter holds 1000 plus its index, so a printed value tells which counter a row took.
    // Row 01 shows counter 2 and row 41 counter 42, so the row number is the index less one.
    for (u32 i = 0; i < 43; i++) st[i] = 1000 + i;
    sim.set_voice_stats(msp(3), st);
    console();
    dispStat(3, 0);
    std::string out = console();
    EXPECT_NE(out.find("\r\n[STAT] Voice Packet Statistics for Channel 3\r\n"), std::string::npos) << out;
    char line[160];
    snprintf(line, sizeof line, "01. %-82s : %u\r\n", "Call Timer(sec)", 1002u);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    snprintf(line, sizeof line, "41. %-82s : %u\r\n", "Discarded Packets Due to Insufficient Memeory", 1042u);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // Interpolative, jitter discard, late, lost and the six discards.
    const u32 drop = 1008 + 1010 + 1024 + 1027 + 1037 + 1038 + 1039 + 1040 + 1041 + 1042;
    snprintf(line, sizeof line, "42. %-82s : %u\r\n", "Total drop count", drop);
    EXPECT_NE(out.find(line), std::string::npos) << out;

    // Continuous: a row each second until the channel's connection goes.
    std::thread t([] { dispStat(3, 1); });
    std::string rows;
    dsp_sim_env::poll_until([&] {
        rows += console();
        return rows.find(" |\r") != std::string::npos;
    }, 3000);
    Vdl_Destroy_Channel(3);
    t.join();
    rows += console();
    snprintf(line, sizeof line, "| %08u | %08u | %08u | %08u | %08u |\r", 1012u, 1013u, 1017u, 1018u, drop);
    EXPECT_NE(rows.find("|  Tx Pkt  | Tx  Cpkt |  Rx Pkt  | Rx  Cpkt | Drop Pkt |\r\n"), std::string::npos);
    EXPECT_NE(rows.find(line), std::string::npos) << rows;

    netdev(kNetdev);
    start(request(1, 4, 9));
    reports();
    console();
    dispNmsStatBuffer();
    out = console();
    // The immediate report has already been sent, so the slot shows one report beside the period
    // and count as requested.
    EXPECT_NE(out.find("              Period   = 4\r\n              Count    = 9\r\n              Report   = 1\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("NmsPacketData[00].RxPkts = 70000\r\n                  TxPkts = 80000\r\n"), std::string::npos)
        << out;
    // A packet request has no channel list, and its mask shows all bits set.
    EXPECT_NE(out.find("              channel  = ffffffff\r\n              Type     = 1\r\n"), std::string::npos);
}
