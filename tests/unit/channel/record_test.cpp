// Recording: record orders, the user-message header, the record data path
// fed with voice-data indications as the DSP library hands them over, the
// voice storage's space gates and reports.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/unit/channel/store_env.h"

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/ctlhooks.h"
#include "channel/mailq.h"
#include "channel/record.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"
#include "runtime/wake.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "runtime/lineif.h"

namespace {

// The tests read events with sent() and output with console(). Both hand over what has gathered
// and start afresh, so a bare call to either discards earlier traffic.
class Record : public ChanRecord {};

std::vector<u8> ev3(u8 type, u16 num) { return {type, (u8)(num >> 8), (u8)num}; }

} // namespace

TEST_F(Record, UserMessageHeaderAndVoice)
{
    // After type 1 and number 5 come elements of identifier, length and value. 0x04D2 is 1234 and
    // becomes the text 1234 at offset 0 of the file; 0x00001234 becomes the bytes 0x34, 0x12 at
    // offset 6. The digit string counts its closing zero in its length of 11.
    const std::vector<u8> body = {1, 0x00, 0x05,
                                  1, 6, 0x04, 0xD2, 0x00, 0x00, 0x12, 0x34,
                                  3, 11, '0', '2', '1', '2', '3', '4', '5', '6', '7', '8', 0,
                                  11, 4, 0x05, 0x03, 0x0C, 0x01,
                                  12, 3, 0x0E, 0x07, 0x09,
                                  16, 1, 0x00};
    order(record_start, 2, body);
    ASSERT_EQ(chan_rec(2).state, CH_RECORDING);
    ASSERT_GE(chan_rec(2).fd, 0);
    u32 at = 0;
    // Voice reaches the file in blocks of 16,000 bytes. 225 frames are 36,000 bytes: two blocks
    // are written and 4,000 bytes wait in the channel's buffer.
    for (int i = 0; i < 225; i++, at += 160) indicate(2, pattern(at, 160));   // 4.5 s
    EXPECT_EQ(file("/mnt/nand1/msg/5.usr").size(), 132u + 32000u);
    for (int i = 0; i < 25; i++, at += 160) indicate(2, pattern(at, 160));
    sent();
    // At 40,000 bytes half a block is still buffered, so the stop has to write 8,000 bytes before
    // it closes the file.
    order(record_stop, 2, {});
    const std::string f = file("/mnt/nand1/msg/5.usr");
    ASSERT_EQ(f.size(), 132u + 40000u);
    const std::vector<u8> h(f.begin(), f.begin() + 132);
    EXPECT_EQ(std::vector<u8>(h.begin(), h.begin() + 10), (std::vector<u8>{'1', '2', '3', '4', 0, 0, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(std::string((const char *)&h[20], 11), std::string("0212345678\0", 11));
    EXPECT_EQ(std::string((const char *)&h[44], 6), std::string("empty\0", 6));
    EXPECT_EQ(h[84], 0);
    for (int i = 85; i < 124; i++) ASSERT_EQ(h[i], 0xFF) << i;
    EXPECT_EQ(std::vector<u8>(h.begin() + 124, h.end()), (std::vector<u8>{5, 3, 12, 1, 14, 7, 9, 0}));
    EXPECT_EQ(std::vector<u8>(f.begin() + 132, f.end()), pattern(0, 40000));
    const auto e = sent();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].first, 0xA2);
    EXPECT_EQ(e[0].second, ev3(1, 5));
    EXPECT_EQ(chan_rec(2).fd, -1);
    EXPECT_EQ(chan_rec(2).state, CH_IDLE);
}

TEST_F(Record, SplitFramesOfCodec4AreStoredByteForByte)
{
    chan_rec(1).codec = 4;
    chan_rec(1).packet_interval = 30;
    order(record_start, 1, {1, 0, 7});
    u32 at = 0;
    // 66 frames are 15,840 bytes, so the first block ends 160 bytes into frame 67, inside its
    // 232-byte piece. A byte lost or repeated there would shift the rest of the comparison.
    for (int frame = 0; frame < 150; frame++) {   // 4.5 s: the block fills across indications
        indicate(1, pattern(at, 232), 0x9402, 240);
        indicate(1, pattern(at + 232, 8), 0x9403);
        at += 240;
    }
    order(record_stop, 1, {});
    const std::string f = file("/mnt/nand1/msg/7.usr");
    ASSERT_EQ(f.size(), 132u + at);
    EXPECT_EQ(std::vector<u8>(f.begin() + 132, f.end()), pattern(0, at));
}

TEST_F(Record, IndicationsAreReadWithinWhatTheyCarry)
{
    order(record_start, 3, {1, 0, 8});
    const auto good = pattern(0, 160);
    indicate(3, good);
    indicate(3, pattern(0, 160), 0x9402, 500);          // longer than a frame: dropped
    indicate(3, pattern(0, 100), 0x9402, 160);          // claims more than it carries: dropped
    indicate(3, pattern(0, 160), 0x9402, 160, 60);      // its command length cuts it: dropped
    indicate(3, pattern(160, 8), 0x9403);               // the last piece of a split frame, on codec 0
    EXPECT_NE(console().find("v-rec> indication of 500 bytes dropped"), std::string::npos);
    order(record_stop, 3, {});
    const std::string f = file("/mnt/nand1/msg/8.usr");
    // The 8 bytes of the last piece continue the pattern at 160, so the file matches only if no
    // dropped indication left a byte between them.
    EXPECT_EQ(std::vector<u8>(f.begin() + 132, f.end()), pattern(0, 168));
}

TEST_F(Record, FullVolumeMidRecordingKeepsWhatCameBeforeTheTest)
{
    order(record_start, 4, {1, 0, 9});
    ASSERT_EQ(chan_rec(4).volume, 0);
    u32 at = 0;
    for (int i = 0; i < 150; i++, at += 160) indicate(4, pattern(at, 160));   // one block and 8,000 bytes
    // 16,900 KB is 516 above the reserve of 16,384, under one megabyte, so the first volume now
    // counts as full. The recording notices this when its block fills.
    space(16900, 30000);
    vm_wake loop;   // the main loop's wake: the stop it is to make rings it
    set_main_loop_wake(&loop);
    const u32 seen = loop.seen();
    EXPECT_EQ(ch_RecordVolumePending(), 0);
    // The second block lacks 8,000 bytes, which are 50 frames. The last 10 of the 60 come after
    // the volume was found full and are not kept.
    for (int i = 0; i < 60; i++, at += 160) indicate(4, pattern(at, 160));    // reaches the next block
    EXPECT_EQ(chan_rec(4).record_stop_pending, 1);
    // One bit for each channel. The data path only marks the stop and wakes the main loop;
    // rx_stop_record below ends the recording and clears the bit.
    EXPECT_EQ(ch_RecordVolumePending(), 1u << 4);
    EXPECT_NE(loop.seen(), seen);
    // The wake is a local variable and has to be detached before it goes out of scope.
    set_main_loop_wake(nullptr);
    const u32 kept = 32000;   // the second block's bytes all came before the test
    sent();
    rx_stop_record(4);
    EXPECT_EQ(ch_RecordVolumePending(), 0);
    const std::string f = file("/mnt/nand1/msg/9.usr");
    ASSERT_EQ(f.size(), 132u + kept);
    EXPECT_EQ(std::vector<u8>(f.begin() + 132, f.end()), pattern(0, kept));
    const auto e = sent();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, 0xA7);
    // Type, number, and memory state 1 for the first volume. The LED stays off because the second
    // volume still has room.
    EXPECT_EQ(e[0].second, (std::vector<u8>{1, 0, 9, 1}));
    EXPECT_EQ(e[1].first, 0xA2);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_LEDS) & BENCH_LED_MEMORY, 0u);
}

TEST_F(Record, NoVolumeToTakeANewRecording)
{
    // Both volumes are below the reserve, so the order is refused with state 3. The end-of-record
    // event follows although nothing was recorded, and neither a file nor a descriptor may be
    // left.
    space(16300, 16100);
    order(record_start, 0, {1, 0, 12});
    const auto e = sent();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, 0xA7);
    EXPECT_EQ(e[0].second, (std::vector<u8>{1, 0, 12, 3}));
    EXPECT_EQ(e[1].first, 0xA2);
    EXPECT_NE(bench_gpio_word(BENCH_GPIO_LEDS) & BENCH_LED_MEMORY, 0u);
    EXPECT_FALSE(exists("/mnt/nand1/msg/12.usr"));
    EXPECT_FALSE(exists("/mnt/nand2/12.usr"));
    EXPECT_EQ(chan_rec(0).fd, -1);
}

TEST_F(Record, PlacementOfNewFiles)
{
    // With room on both volumes a user message goes to the one with more space, or to the first on
    // a tie, while a greeting stays on the first. At exactly 16,384 KB nothing is left above the
    // reserve, so both kinds go to the second.
    struct Case {
        u32 kb1, kb2;
        u8 type;
        const char *path;
    } const cases[] = {
        {50000, 50000, 1, "/mnt/nand1/msg/21.usr"}, {30000, 40000, 1, "/mnt/nand2/21.usr"},
        {16384, 20000, 1, "/mnt/nand2/21.usr"},
        {16384, 20000, 0, "/mnt/nand2/2_21.sys"},   {30000, 40000, 0, "/mnt/nand1/msg/2_21.sys"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        space(c.kb1, c.kb2);
        order(record_start, 5, c.type == 1 ? std::vector<u8>{1, 0, 21} : std::vector<u8>{0, 0, 21, 2});
        order(record_stop, 5, {});
        EXPECT_TRUE(exists(c.path));
        // A file left by one row could let a later row pass, so the four possible paths are
        // cleared each time.
        for (const char *p : {"/mnt/nand1/msg/21.usr", "/mnt/nand2/21.usr", "/mnt/nand1/msg/2_21.sys", "/mnt/nand2/2_21.sys"})
            unlink((root + p).c_str());
    }
    // The store counts as full (no usable megabyte), but the first volume
    // still takes a file: only the order's memory check refuses it.
    space(16400, 16000);
    // Calls the placement step without the order's memory check. The first volume is 16 KB above
    // the reserve, which is enough here though memory_check reports both volumes full.
    set_channel_flag_to_record(5, 1, 0, 22);
    EXPECT_EQ(chan_rec(5).volume, 0);
    order(record_stop, 5, {});
    EXPECT_TRUE(exists("/mnt/nand1/msg/22.usr"));
}

TEST_F(Record, RecordOrderOnABusyChannelEndsTheRecordingFirst)
{
    order(record_start, 6, {1, 0, 30});
    indicate(6, pattern(0, 160));
    sent();
    // The second start ends recording 30 as a stop would: its 160 buffered bytes are written and
    // its end event is sent first.
    order(record_start, 6, {1, 0, 31});
    const auto e = sent();
    ASSERT_GE(e.size(), 1u);
    EXPECT_EQ(e[0].first, 0xA2);
    EXPECT_EQ(e[0].second, ev3(1, 30));
    EXPECT_EQ(file("/mnt/nand1/msg/30.usr").size(), 132u + 160u);
    EXPECT_EQ(chan_rec(6).msg_num, 31);
    EXPECT_EQ(chan_rec(6).state, CH_RECORDING);
    order(record_stop, 6, {});
}

TEST_F(Record, GreetingSkipSecondsAndDeletion)
{
    // An old greeting lies on both volumes. The new one replaces the first and removes the second,
    // so one version remains.
    put("/mnt/nand1/msg/2_9.sys", "old greeting");
    put("/mnt/nand2/2_9.sys", "old greeting");
    order(record_start, 1, {0, 0, 9, 2});
    indicate(1, pattern(0, 160));
    // A greeting file is bare voice without a header, so the skip seconds leave no trace in it. In
    // the user message below they land in header byte 84.
    rumo_cut_error_tone(1, std::vector<u8>{0xB2, 0, 2, 1, 4}.data());
    order(record_stop, 1, {});
    const auto voice = pattern(0, 160);
    EXPECT_EQ(file("/mnt/nand1/msg/2_9.sys"), std::string(voice.begin(), voice.end()));
    EXPECT_FALSE(exists("/mnt/nand2/2_9.sys"));

    order(record_start, 1, {1, 0, 40});
    indicate(1, pattern(0, 160));
    rumo_cut_error_tone(1, std::vector<u8>{0xB2, 0, 3, 1, 9, 9}.data());   // not 2 bytes: ignored
    rumo_cut_error_tone(1, std::vector<u8>{0xB2, 0, 2, 1, 4}.data());
    order(record_stop, 1, {});
    EXPECT_EQ((u8)file("/mnt/nand1/msg/40.usr")[84], 4);

    sent();
    order(delete_msg, 1, {1, 0, 40});
    // The first deletion answers 0xA5; the repeat finds no file and answers 0xA6.
    order(delete_msg, 1, {1, 0, 40});
    const auto e = sent();
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0].first, 0xA5);
    EXPECT_EQ(e.back().first, 0xA6);
    EXPECT_FALSE(exists("/mnt/nand1/msg/40.usr"));
}

TEST_F(Record, PreambleRecordsAndNamesItselfInTheMessage)
{
    // Message and preamble lie on different volumes. The stop writes the preamble's path into the
    // message header in place, so the size stays 132 + 5 = 137.
    put("/mnt/nand2/12.usr", std::string(132, '\0') + "voice");
    order(preamble_record_start, 2, {1, 0, 12});
    indicate(2, pattern(0, 160));
    order(preamble_record_stop, 2, {1, 0, 12});
    EXPECT_EQ(file("/mnt/nand1/msg/12.pre").size(), 160u);
    const std::string m = file("/mnt/nand2/12.usr");
    EXPECT_EQ(std::string(m.c_str() + 44), "/mnt/nand1/msg/12.pre");
    EXPECT_EQ(m.size(), 137u);
}

TEST_F(Record, FreeMemoryAnswerAndGreetingBitmaps)
{
    // 13,616 KB and 8,616 KB above the reserve are 13 and 8 whole megabytes; the answer is 21, or
    // 0x15.
    space(30000, 25000);
    callid_state().call_id[0] = 0x11223344;
    check_current_memory(0);
    auto e = sent();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].first, 0x27);
    EXPECT_EQ(e[0].second, (std::vector<u8>{1, 2, 0, 0x15}));

    // Greeting 5 is on both volumes and sets one bit. Number 101 would be bit 5 of word 6, which
    // the expected answer leaves at zero.
    put("/mnt/nand1/msg/3_5.sys");
    put("/mnt/nand2/3_20.sys");
    put("/mnt/nand2/3_5.sys");
    put("/mnt/nand1/msg/3_101.sys");
    check_system_greeting(4);
    e = sent();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[2].first, 0x21);
    // A language byte and 16 words, high byte first. Greeting 20 is word 20 / 16 = 1, bit 4. The
    // answers run in language order, so index 2 is language 3.
    std::vector<u8> want(33, 0);
    want[0] = 3;
    want[2] = 0x20;   // word 0 = 0x0020
    want[3] = 0x00;
    want[4] = 0x10;   // word 1 = 0x0010
    EXPECT_EQ(e[2].second, want);
}

// The console's free-memory figures: whole megabytes per volume above the
// reserve, the kilobytes beside them, and their sum in the answer.
TEST_F(Record, FreeMemoryReports)
{
    struct {
        u32 kb1, kb2;
        std::string shown, checked;
    } const rows[] = {
        {16384, 16384,
         "[Free Memory]\r\n > 1st NAND : 0 MB free\r\n > 2nd NAND : 0 MB free\r\n > Total    : 0 MB free\r\n\r\n",
         "[Check Memory]\r\n > NAND1: 0 KB free\r\n > NAND2: 0 KB free\r\n > 0(0) MB free\r\n\r\n"},
        {16384 + 1023, 16384 + 2048,
         "[Free Memory]\r\n > 1st NAND : 0 MB free\r\n              1023 KB free\r\n > 2nd NAND : 2 MB free\r\n"
         "              2048 KB free\r\n > Total    : 2 MB free\r\n\r\n",
         "[Check Memory]\r\n > NAND1: 1023 KB free\r\n > NAND2: 2048 KB free\r\n > 2(2) MB free\r\n\r\n"},
    };
    callid_state().call_id[0] = 0x11223344;
    set_trace_switch(TR_CALLS, 0);
    for (const auto &r : rows) {
        space(r.kb1, r.kb2);
        sent();
        console();
        display_current_memory();
        EXPECT_EQ(console(), r.shown) << r.kb1;
        check_current_memory(0);
        EXPECT_EQ(console(), r.checked) << r.kb1;
        EXPECT_EQ(sent().size(), 1u);
    }
}

TEST_F(Record, RenumberingAtRegistrationComesBeforeTheBitmaps)
{
    put("/mnt/nand1/msg/1_22.sys");
    put("/mnt/nand2/3_21.sys");
    put("/mnt/nand1/msg/2_22.sys");
    put("/mnt/nand1/msg/2_72.sys");
    // 22 and 72 set a distance of 50, by which number 21 moves too, to 71.
    const u8 o[] = {0x21, 0, 2, 22, 72};
    check_2277_compatibility(const_cast<u8 *>(o));
    check_system_greeting(0);
    mem_full_check(0);
    EXPECT_TRUE(exists("/mnt/nand1/msg/1_72.sys"));
    EXPECT_FALSE(exists("/mnt/nand1/msg/1_22.sys"));
    EXPECT_TRUE(exists("/mnt/nand2/3_71.sys"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/2_22.sys"));   // 2_72 is taken: both stay
    const auto e = sent();
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[0].second[0], 1);
    EXPECT_EQ(e[0].second[1 + 2 * 4], 0x01);   // 72 = word 4, bit 8: the high byte
    EXPECT_EQ(e[6].first, 0x28);
}

TEST_F(Record, BulkRemovalSparesTheMessageAChannelRecords)
{
    for (int n : {3, 17, 40}) {
        put("/mnt/nand1/msg/" + std::to_string(n) + ".usr");
        put("/mnt/nand1/msg/" + std::to_string(n) + ".pre");
        put("/mnt/nand2/" + std::to_string(n) + ".usr");
    }
    put("/mnt/nand1/msg/1_17.sys");
    chan_rec(3).msg_type = MSG_TYPE_USER;
    chan_rec(3).msg_num = 17;
    chan_rec(3).state = CH_RECORDING;
    chan_rec(5).msg_type = MSG_TYPE_GREETING;   // a greeting numbered 40 guards no user message
    chan_rec(5).msg_num = 40;
    static int asked;
    // Static, so the hook can count without a capture; set here because it keeps its value if the
    // test runs again in the same process.
    asked = 0;
    const ChannelMailHooks saved = channel_mail();
    ChannelMailHooks h = saved;
    h.vm_q_is_running = [] { return 1; };
    h.smtp_set_delete_option = [](u16 n) {
        if (n == 17) asked++;
        return 0;
    };
    bind_channel_mail(h);
    delete_all_usr_msg();
    // The hooks belong to the whole process, so they are put back before the first check.
    bind_channel_mail(saved);
    EXPECT_TRUE(exists("/mnt/nand1/msg/17.usr"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/17.pre"));
    EXPECT_TRUE(exists("/mnt/nand2/17.usr"));
    EXPECT_EQ(asked, 0);   // the guard came first: the message's mails stay queued
    for (const char *p : {"/mnt/nand1/msg/3.usr", "/mnt/nand1/msg/3.pre", "/mnt/nand2/40.usr", "/mnt/nand1/msg/40.usr"})
        EXPECT_FALSE(exists(p)) << p;
    EXPECT_TRUE(exists("/mnt/nand1/msg/1_17.sys"));
    // A trace line for each user message removed, none for a preamble.
    const std::string c = console();
    for (const char *p : {"/mnt/nand1/msg/3.usr", "/mnt/nand1/msg/40.usr", "/mnt/nand2/3.usr", "/mnt/nand2/40.usr"})
        EXPECT_NE(c.find(std::string(" v-del> usr msg[") + p + "]\r\n"), std::string::npos) << p << c;
    EXPECT_EQ(c.find(".pre"), std::string::npos) << c;
    EXPECT_EQ(c.find("17.usr"), std::string::npos) << c;
}

TEST_F(Record, WebGreetingRemovalTakesOnlyItsNumbers)
{
    put("/mnt/nand1/msg/2_7.sys");
    put("/mnt/nand2/2_100.sys");
    put("/mnt/nand1/msg/2_101.sys");
    // The text has to be a number from 1 to 100 and nothing else. 101 is refused even though its
    // file exists.
    for (const char *bad : {"", "0", "101", "7a", "-7", "../7", " 7", "1000", "007x"})
        EXPECT_EQ(web_delete_sg(2, bad), 0) << bad;
    EXPECT_EQ(web_delete_sg(2, "7"), 1);
    EXPECT_EQ(web_delete_sg(2, "100"), 1);
    EXPECT_FALSE(exists("/mnt/nand1/msg/2_7.sys"));
    EXPECT_FALSE(exists("/mnt/nand2/2_100.sys"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/2_101.sys"));
}

TEST_F(Record, MemoryStateOfTheVolumes)
{
    // The state is written only when a volume is short: the first row keeps its 9. 16,900 KB and
    // 17,000 KB leave 516 and 616 above the reserve, each under a megabyte, and give 1 and 2. Both
    // short give 3, and only then is full returned.
    struct Case {
        u32 kb1, kb2;
        int full;
        u8 state;   // from 9
    } const cases[] = {
        {50000, 50000, 0, 9}, {16900, 30000, 0, 1}, {30000, 17000, 0, 2}, {16400, 16000, 1, 3}, {0, 0, 1, 3},
    };
    for (const Case &c : cases) {
        space(c.kb1, c.kb2);
        u8 st = 9;
        EXPECT_EQ(memory_check(0, &st), c.full) << c.kb1 << " " << c.kb2;
        EXPECT_EQ(st, c.state) << c.kb1 << " " << c.kb2;
    }
    EXPECT_EQ(kbscale(20480, 1024), 20480u);
    EXPECT_EQ(kbscale(3, 4096), 12u);
    EXPECT_EQ(kbscale(1u << 31, 8192), (u32)((u64(1) << 31) * 8192 / 1024));
}
