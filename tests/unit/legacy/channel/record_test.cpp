// The older program's record start: the 15,488 KB reserve of each volume,
// and every refused start answered as a full store (167 with state 3, 162,
// memory LED on).
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/channel/store_env.h"

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/record.h"
#include "legacy/channel/admin/virtual_file.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "runtime/lineif.h"
#include "runtime/trace.h"

namespace {

using Events = std::vector<std::pair<u8, std::vector<u8>>>;

class LegacyRecord : public ChanRecord {
protected:
    bool memory_led() { return (bench_gpio_word(BENCH_GPIO_LEDS) & BENCH_LED_MEMORY) != 0; }
};

const Events kFull21 = {{0xA7, {0, 0, 21, 3}}, {0xA2, {0, 0, 21}}};

TEST_F(LegacyRecord, ReserveOf15488KbPerVolume)
{
    EXPECT_EQ(STORE_RESERVE_KB, 15488u);
    struct {
        u32 kb1, kb2;
        const char *path;
    } const cases[] = {
        {15489, 100, "/mnt/nand1/msg/2_21.sys"},
        {15488, 15489, "/mnt/nand2/2_21.sys"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        space(c.kb1, c.kb2);
        order(record_start, 5, {0, 0, 21, 2});
        order(record_stop, 5, {});
        EXPECT_TRUE(exists(c.path));
        unlink((root + c.path).c_str());
        sent();
    }
    space(15488, 15488);
    EXPECT_FALSE(memory_led());
    order(record_start, 5, {0, 0, 21, 2});
    EXPECT_EQ(sent(), kFull21);
    EXPECT_TRUE(memory_led());
    EXPECT_FALSE(exists("/mnt/nand1/msg/2_21.sys"));
    EXPECT_FALSE(exists("/mnt/nand2/2_21.sys"));
    EXPECT_EQ(chan_rec(5).fd, -1);
}

// The older build's free-space answer is the volume's free KB; the full
// test beside it is "at most the reserve".
TEST_F(LegacyRecord, FreeSizeIsTheVolumesKilobytes)
{
    struct {
        u32 kb1, kb2;
        int full1, full2;
    } const cases[] = {
        {15489, 15488, 0, 1},
        {15488, 15489, 1, 0},
        {0, 200000, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kb1 << " / " << c.kb2);
        space(c.kb1, c.kb2);
        EXPECT_EQ(drv_free_memory_size(0), static_cast<int>(c.kb1));
        EXPECT_EQ(drv_free_memory_size(1), static_cast<int>(c.kb2));
        EXPECT_EQ(drv_memory_check(0), c.full1);
        EXPECT_EQ(drv_memory_check(1), c.full2);
    }
}

TEST_F(LegacyRecord, EveryRefusedStartIsReportedAsAFullStore)
{
    // Room on both volumes, but the file cannot be made: a directory that
    // is not empty stands where the greeting would go.
    space(50000, 50000);
    mkdir((root + "/mnt/nand1/msg/2_21.sys").c_str(), 0755);
    std::ofstream(root + "/mnt/nand1/msg/2_21.sys/x") << "x";
    order(record_start, 5, {0, 0, 21, 2});
    EXPECT_EQ(sent(), kFull21);
    EXPECT_TRUE(memory_led());
    EXPECT_EQ(chan_rec(5).record_flag, 0);
}

// The free-memory figures: usable kilobytes of both volumes, a part of a
// megabyte counted as one.
TEST_F(LegacyRecord, FreeMemoryReports)
{
    struct {
        u32 kb1, kb2;
        u32 mb;
    } rows[] = {{15488, 15488, 0}, {15489, 10, 1}, {15488 + 1023, 15488, 1}, {15488 + 3000, 15488 + 2000, 4}};
    callid_state().call_id[0] = 0x11223344;
    set_trace_switch(TR_CALLS, 0);   // no trace line of the answer sent
    for (const auto &r : rows) {
        space(r.kb1, r.kb2);
        sent();
        display_current_memory();
        check_current_memory(3);
        const u32 u1 = r.kb1 > 15488 ? r.kb1 - 15488 : 0, u2 = r.kb2 > 15488 ? r.kb2 - 15488 : 0;
        const std::string mb = std::to_string(r.mb);
        EXPECT_EQ(console(), "[Memory]\r\n" + mb + " MB free\r\n\r\n[Check Memory]\r\nNAND1: " + std::to_string(u1) +
                                 " KB free\r\nNAND2: " + std::to_string(u2) + " KB free\r\n" + mb + "(" + mb +
                                 ") MB free\r\n\r\n")
            << r.kb1;
        const Events e = sent();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].first, 0x27);
        EXPECT_EQ(e[0].second, (std::vector<u8>{1, 2, 0, static_cast<u8>(r.mb)}));
    }
}

// full.usr grows until its volume is at the reserve (the bench's free
// space drops by hand once two blocks are in), and goes again.
TEST_F(LegacyRecord, VirtualFileFillsAVolumeToItsReserve)
{
    space(50000, 15488);
    make_virtual_file(1);
    EXPECT_EQ(console(), "drv[1] : Already Full!!\r\n");
    EXPECT_FALSE(exists("/mnt/nand2/full.usr"));

    // The console is drained all along, so that no dot or line is cut.
    std::atomic<bool> done{false};
    std::thread filler([&done] {
        make_virtual_file(0);
        done = true;
    });
    const std::string path = root + "/mnt/nand1/msg/full.usr";
    struct stat st {};
    std::string out;
    while (!done && !(stat(path.c_str(), &st) == 0 && st.st_size >= 3200))
        out += console();
    space(15488, 15488);
    while (!done)
        out += console();
    filler.join();
    out += console();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(0, 2), "..");
    EXPECT_EQ(out.find_first_not_of('.'), out.find("\r\nmake file on drv[0] completed\r\n"));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size % 1600, 0);
    std::ifstream f(path, std::ios::binary);
    char head[12] = {};
    f.read(head, sizeof head);
    EXPECT_EQ(std::string(head, 12), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x01\x02", 12));

    remove_virtual_file(0);
    EXPECT_EQ(console(), "/mnt/nand1/msg/full.usr ->> removed!!\r\n");
    EXPECT_FALSE(exists("/mnt/nand1/msg/full.usr"));
}

// The full-store checks: the LED and event 40, and no console line.
TEST_F(LegacyRecord, FullStoreChecksWithoutConsoleLines)
{
    set_trace_switch(TR_CALLS, 1);
    space(15489, 15488);
    EXPECT_EQ(mem_full_check_after_delete(4), 0);
    mem_full_check(4);
    flash_mem_full_check();
    EXPECT_EQ(sent(), (Events{{0x28, {0}}}));
    EXPECT_FALSE(memory_led());
    space(15488, 15488);
    EXPECT_EQ(mem_full_check_after_delete(4), 1);
    mem_full_check(4);
    EXPECT_EQ(sent(), (Events{{0x28, {1}}, {0x28, {1}}}));
    EXPECT_TRUE(memory_led());
    memory_led_control(0);
    flash_mem_full_check();
    EXPECT_TRUE(memory_led());
    // With the trace switch on, only the sent events are traced.
    const std::string out = console();
    EXPECT_EQ(out.find("v-mem>"), std::string::npos) << out;
    EXPECT_EQ(out.find("flash_mem_full_check"), std::string::npos) << out;
    EXPECT_NE(out.find(" E> "), std::string::npos) << out;
    set_trace_switch(TR_CALLS, 0);
}

// The greeting bitmaps go out on channel 0, whatever channel asked.
TEST_F(LegacyRecord, GreetingBitmapsOnChannelZero)
{
    std::ofstream(root + "/mnt/nand2/3_17.sys") << "x";
    u8 buf[1024];
    while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
    }
    check_system_greeting(6);
    int maps = 0;
    while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
        u32 sub = 0;
        const u8 *p1 = nullptr, *p2 = nullptr;
        u16 l1 = 0, l2 = 0;
        ASSERT_EQ(ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2), 0);
        ASSERT_GE(l2, KLP_HDR_LEN + 33);
        EXPECT_EQ(p2[KLP_CODE], 0x21);
        EXPECT_EQ(p2[KLP_SLOT], 0) << "type " << int(p2[KLP_IE]);
        EXPECT_EQ(p2[KLP_IE], maps + 1);
        // Greeting 17 of type 3: word 1, bit 1.
        EXPECT_EQ(p2[KLP_IE + 4], maps + 1 == 3 ? 0x02 : 0x00);
        maps++;
    }
    EXPECT_EQ(maps, 6);
}

// The bulk removal spares nothing: not even the message a channel records.
TEST_F(LegacyRecord, BulkRemovalWithoutChecks)
{
    space(50000, 50000);
    order(record_start, 2, {1, 0, 5});
    ASSERT_TRUE(exists("/mnt/nand1/msg/5.usr"));
    ASSERT_EQ(check_current_record_msg(5), 1);
    for (const char *p : {"/mnt/nand1/msg/7.pre", "/mnt/nand1/msg/2000.usr", "/mnt/nand2/9.usr", "/mnt/nand2/9.pre",
                          "/mnt/nand2/2001.usr"})
        std::ofstream(root + p) << "x";
    delete_all_usr_and_pre();
    for (const char *p : {"/mnt/nand1/msg/5.usr", "/mnt/nand1/msg/7.pre", "/mnt/nand1/msg/2000.usr", "/mnt/nand2/9.usr",
                          "/mnt/nand2/9.pre"})
        EXPECT_FALSE(exists(p)) << p;
    EXPECT_TRUE(exists("/mnt/nand2/2001.usr")) << "numbers 1 to 2,000 only";
    EXPECT_EQ(console().find("v-del>"), std::string::npos) << "no trace line";
}

} // namespace
