// The older program's record start: the 15,488 KB reserve of each volume,
// and every refused start answered as a full store (167 with state 3, 162,
// memory LED on).
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/record.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "runtime/lineif.h"

namespace {

using Events = std::vector<std::pair<u8, std::vector<u8>>>;

class LegacyRecord : public ::testing::Test {
protected:
    std::string root;
    i32 events = -1;

    void SetUp() override
    {
        char t[] = "/tmp/vmb-lrec-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        root = t;
        for (const char *d : {"/var", "/var/bench", "/dev", "/etc", "/tmp", "/mnt", "/mnt/nand1", "/mnt/nand1/msg",
                              "/mnt/nand2", "/home"})
            mkdir((root + d).c_str(), 0755);
        board_set_root(root);
        setenv("VMB_BOARD_ROOT", root.c_str(), 1);
        _InitGpio();
        ASSERT_EQ(ptMsgQInitialize(), 0);
        events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
        g_main_msgq_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
        LI_PrnInitialize(0);
        ASSERT_EQ(LI_OpenPrint(0, 0, 65536, 1), 0);
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            init_channel(ch);
            g_uiConId[ch] = ch;
            orz_chan[ch].packet_interval = 20;
            orz_chan[ch].frame_len = 160;
        }
    }
    void TearDown() override
    {
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
            if (orz_chan[ch].fd >= 0) close(orz_chan[ch].fd);
        LI_ClosePrint(0);
        (void)!system(("rm -rf '" + root + "'").c_str());
    }
    void space(u32 kb1, u32 kb2)
    {
        std::ofstream f(root + "/var/bench/freekb");
        f << "/mnt/nand1/msg " << kb1 << "\n/mnt/nand2 " << kb2 << "\n";
    }
    bool exists(const std::string &p) { return access((root + p).c_str(), F_OK) == 0; }
    Events sent()
    {
        Events out;
        u8 buf[1024];
        while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
            u32 sub = 0;
            const u8 *p1 = nullptr, *p2 = nullptr;
            u16 l1 = 0, l2 = 0;
            if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) == 0 && p2 && l2 >= KLP_HDR_LEN)
                out.push_back({p2[KLP_CODE], std::vector<u8>(p2 + KLP_HDR_LEN, p2 + l2)});
        }
        return out;
    }
    void order(void (*h)(u8, u8 *), u8 ch, std::vector<u8> body)
    {
        std::vector<u8> o = {0, (u8)(body.size() >> 8), (u8)body.size()};
        o.insert(o.end(), body.begin(), body.end());
        h(ch, o.data());
    }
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
    EXPECT_EQ(orz_chan[5].fd, -1);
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
    EXPECT_EQ(orz_chan[5].record_flag, 0);
}

} // namespace
