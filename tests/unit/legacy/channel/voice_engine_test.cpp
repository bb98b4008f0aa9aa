// The older program's recording: the 15,488 KB reserve, starts refused as a
// full memory, the record thread that stops a recording whose volume is
// down to the reserve, and stops racing on one channel; its command table.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/unit/channel/store_env.h"

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/dsp/passthru.h"
#include "channel/mailq.h"
#include "channel/record.h"
#include "channel/voicepath.h"
#include "runtime/trace.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "runtime/lineif.h"

namespace {

class OlderRecord : public ChanRecord {};

std::vector<u8> ev3(u8 type, u16 num) { return {type, (u8)(num >> 8), (u8)num}; }

} // namespace

// Entry bytes worked out from the table layout: type flags 3, size, channel
// id, FIFO length, then the command (length, index, type, class, function
// code, parameter words little-endian).
TEST(OlderTable, SizesAndTheEntriesThatDiffer)
{
    EXPECT_EQ(PT_CMD_COUNT, 65);
    EXPECT_EQ(sizeof(PassThruEntry), 12u + 1500u);
    const u8 e9[] = {3, 0, 16, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0x02, 0x01, 0x80, 0, 0, 0x39, 0x14, 0, 0, 0x04, 0, 0x04, 0x04};
    EXPECT_EQ(std::memcmp(passthru_entry(9).b, e9, sizeof e9), 0);
    // Entry 10, the same connection command, keeps the main build's 0x19.
    u8 e10[sizeof e9];
    std::memcpy(e10, e9, sizeof e9);
    e10[20] = 0x19;
    EXPECT_EQ(std::memcmp(passthru_entry(10).b, e10, sizeof e10), 0);
    const u8 e64[] = {3, 0, 12, 0, 0, 0, 0, 0, 12, 0, 0, 0, 10, 0, 0, 0x02, 0x02, 0x80, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(passthru_entry(64).b, e64, sizeof e64), 0);
    for (u32 k = sizeof e64; k < sizeof(PassThruEntry); k++) ASSERT_EQ(passthru_entry(64).b[k], 0) << k;
}

TEST_F(OlderRecord, VolumeChoiceAtTheReserve)
{
    struct Case {
        u32 kb1, kb2;
        u8 type;   // 0 greeting, 1 user message
        const char *file;   // nullptr: refused as full
    } cases[] = {
        {15489, 0, 0, "/mnt/nand1/msg/2_7.sys"},
        {15488, 15489, 0, "/mnt/nand2/2_7.sys"},
        {15489, 0, 1, "/mnt/nand1/msg/7.usr"},
        {15488, 20000, 1, "/mnt/nand2/7.usr"},
        {15488, 15488, 0, nullptr},
        {15488, 15488, 1, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.kb1) + "/" + std::to_string(k.kb2) + " type " + std::to_string(k.type));
        (void)!system(("rm -f '" + root + "'/mnt/nand1/msg/* '" + root + "'/mnt/nand2/*").c_str());
        space(k.kb1, k.kb2);
        sent();
        store_set_mem_full(0);
        if (k.type == 0) order(record_start, 1, {0, 0x00, 0x07, 2});
        else order(record_start, 1, {1, 0x00, 0x07});
        const auto e = sent();
        if (k.file) {
            EXPECT_TRUE(exists(k.file));
            EXPECT_EQ(chan_rec(1).state, CH_RECORDING);
            EXPECT_TRUE(e.empty());
            order(record_stop, 1, {});
        } else {
            EXPECT_EQ(chan_rec(1).state, CH_IDLE);
            ASSERT_EQ(e.size(), 2u);
            EXPECT_EQ(e[0].first, 0xA7);
            EXPECT_EQ(e[0].second, (std::vector<u8>{k.type, 0, 7, 3}));
            EXPECT_EQ(e[1].first, 0xA2);
            EXPECT_EQ(e[1].second, ev3(k.type, 7));
            EXPECT_EQ(store_mem_full(), 1);
        }
    }
}

// The record thread stops a recording whose volume fell to the reserve,
// and a frame that comes while the stop is pending still reaches the file.
TEST_F(OlderRecord, RecordThreadStopsAFullRecording)
{
    space(40000, 15488);
    order(record_start, 3, {1, 0x00, 0x09});
    ASSERT_EQ(chan_rec(3).state, CH_RECORDING);
    ASSERT_EQ(RecordThreadStart(), 0);
    sent();
    u32 at = 0;
    for (int i = 0; i < 99; i++, at += 160) indicate(3, pattern(at, 160));
    space(15488, 15488);
    // Held under the channel's stop lock, the thread cannot stop the
    // recording yet: the block's full test asks for the stop and the next
    // frame comes while it is pending.
    {
        std::lock_guard<std::recursive_mutex> hold(record_stop_lock(3));
        indicate(3, pattern(at, 160));
        at += 160;
        EXPECT_EQ(chan_rec(3).record_stop_pending, 1);
        indicate(3, pattern(at, 160));
        at += 160;
    }
    const auto t0 = std::chrono::steady_clock::now();
    while (chan_rec(3).state == CH_RECORDING && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(chan_rec(3).state, CH_IDLE);
    EXPECT_EQ(file("/mnt/nand1/msg/9.usr").size(), 132u + at);
    EXPECT_EQ(file("/mnt/nand1/msg/9.usr").substr(132), std::string((const char *)pattern(0, at).data(), at));
    const auto e = sent();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, 0xA7);
    EXPECT_EQ(e[0].second, (std::vector<u8>{1, 0, 9, 3}));
    EXPECT_EQ(e[1].first, 0xA2);
    EXPECT_EQ(store_mem_full(), 1);
}

TEST_F(OlderRecord, StopStateNamesTheOtherVolume)
{
    struct Case {
        u32 kb1, kb2;
        u8 state;
    } cases[] = {{15488, 40000, 1}, {15488, 15488, 3}};
    for (const Case &k : cases) {
        space(40000, 40000);
        order(record_start, 0, {1, 0x00, 0x04});
        ASSERT_EQ(chan_rec(0).volume, 0);
        space(k.kb1, k.kb2);
        sent();
        rx_stop_record(0);
        const auto e = sent();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].second, (std::vector<u8>{1, 0, 4, k.state}));
    }
    space(15488, 40000);
    order(record_start, 0, {1, 0x00, 0x05});
    ASSERT_EQ(chan_rec(0).volume, 1);
    space(40000, 15488);
    sent();
    rx_stop_record(0);
    EXPECT_EQ(sent()[0].second, (std::vector<u8>{1, 0, 5, 2}));
}

// The record thread's stop and the main thread's stop order on one
// channel end the recording once; the stop never reaches the channel's
// next recording, whose file (often under the same descriptor number)
// stays open.
TEST_F(OlderRecord, StopRacingTheRecordThreadEndsOnlyItsRecording)
{
    ASSERT_EQ(RecordThreadStart(), 0);
    for (int round = 0; round < 100; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        space(40000, 40000);
        order(record_start, 5, {1, 0x00, 0x0B});
        ASSERT_EQ(chan_rec(5).state, CH_RECORDING);
        space(15488, 15488);
        u32 at = 0;
        for (int i = 0; i < 100; i++, at += 160) indicate(5, pattern(at, 160));   // the last asks for the stop
        order(record_stop, 5, {});
        EXPECT_EQ(chan_rec(5).fd, -1);
        space(40000, 40000);
        order(record_start, 5, {1, 0x00, 0x0C});
        const i32 fd = chan_rec(5).fd;
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        EXPECT_EQ(chan_rec(5).state, CH_RECORDING);
        EXPECT_EQ(chan_rec(5).fd, fd);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        order(record_stop, 5, {});
        // Each recording ended with its one 162.
        int ends11 = 0, ends12 = 0;
        for (const auto &e : sent()) {
            if (e.first != 0xA2) continue;
            if (e.second == ev3(1, 11)) ends11++;
            if (e.second == ev3(1, 12)) ends12++;
        }
        EXPECT_EQ(ends11, 1);
        EXPECT_EQ(ends12, 1);
    }
}

// The connect order's first steps: the receive side keeps no peer; the
// transmit side keeps its peer.
TEST(OlderConnect, OnlyTheTransmitSideKeepsItsPeer)
{
    init_channel(4);
    chan_set_conn_id(4, -1);
    ConnectOrder o{};
    o.dir = DIR_RX;
    o.index = 1;
    o.addr = 0x3C0A0A0A;
    o.port = 0x409C;
    o.hasMac = true;
    o.hasGain = true;
    o.gain = 12;
    ASSERT_TRUE(connect_take_order(4, o));
    EXPECT_EQ(chan_rec(4).remote_rtp_addr, 0u);
    EXPECT_EQ(chan_rec(4).remote_rtp_port, 0u);
    o.dir = DIR_TX;
    o.ssrc = 0x11223344;
    ASSERT_TRUE(connect_take_order(4, o));
    EXPECT_EQ(chan_rec(4).remote_rtp_addr, 0x3C0A0A0Au);
    EXPECT_EQ(chan_rec(4).remote_rtp_port, 0x409Cu);
    EXPECT_EQ(chan_rec(4).remote_ssrc, 0x11223344u);
}
