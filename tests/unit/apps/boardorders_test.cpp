// Board-level orders that reach the voice channels, the prompts or mail:
// LED flash against a busy channel, the upgrade keys, the prompt versions
// (the rest is tested with board control).
#include "tests/unit/control/boardorders_fixture.h"
#include "control/devstate.h"

#include "channel/chanrec.h"
#include "console/console.h"
#include "mail/mail.h"
#include "prompts/prompts.h"
#include "web/web.h"

#include <arpa/inet.h>

#include "board/reboot.h"
#include "control/boardorders.h"
#include "control/restart.h"
#include "prompts/prompts.h"

#include <filesystem>
#include "runtime/config.h"

namespace {

TEST_F(BoardOrders, LedFlashIsRefusedWhileAChannelIsBusy)
{
    process_led_flash(1);
    EXPECT_EQ(dev_state().req_led_flash, 1);
    EXPECT_EQ(dev_state().led_once_flag, 1);
    chan_rec(4).state = CH_PLAYING;
    process_led_flash(1);
    EXPECT_EQ(dev_state().req_led_flash, 0);
    chan_rec(4).state = CH_IDLE;
}

} // namespace

namespace {

// The download itself runs on a thread of its own and gives the watchdog
// back when it ends (tested with the web server); here it is replaced by a
// probe that sees what the order handed it, and when.
class Upgrade : public BoardOrders {
protected:
    ctl_upper saved = g_ctlUpper;
    static inline int g_starts = 0;
    static inline u8 g_method = 0;
    static inline u8 g_watchdogAtStart = 0xFF;
    void SetUp() override
    {
        BoardOrders::SetUp();
        g_starts = 0;
        g_ctlUpper.download_start = [](u8 method) {
            ++g_starts;
            g_method = method;
            g_watchdogAtStart = watchdog_switch();
            return 0;
        };
    }
    void TearDown() override { g_ctlUpper = saved; }
};

TEST_F(Upgrade, OrderStoresTheUpgradeKeys)
{
    std::vector<u8> ies = {1, 4, 10, 9, 8, 7, 2, 6, 'i', 'm', 'g', '.', 'p', 'k', 4, 1, 1, 3, 1, 1};
    watchdog_enable();
    EXPECT_EQ(config_upgrade(ies.data(), static_cast<u16>(ies.size()), 0), 0);
    EXPECT_EQ(g_starts, 1);
    EXPECT_EQ(g_method, KLP_UPGR_TFTP);
    EXPECT_EQ(g_watchdogAtStart, 0) << "the download starts with the watchdog off";
    ASSERT_EQ(ConfigParamInit(), 0);
    EXPECT_EQ(Get("UPGR_SERV"), "10.9.8.7");
    EXPECT_EQ(Get("UPGR_FILENAME"), "img.pk");
    EXPECT_EQ(Get("UPGR_METHOD"), "TFTP");
    EXPECT_EQ(Get("UPGR_MODE"), "FIXED");
    EXPECT_EQ(Get("UPGRADE"), "YES");
    EXPECT_EQ(Get("RESETCOUNT"), "0000");
}

} // namespace

namespace {

class PromptVersions : public BoardOrders {
protected:
    void Write(const char *dir, const char *text)
    {
        std::filesystem::create_directories(root + dir);
        FILE *f = fopen((root + dir + "/prompt.ver").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
};

TEST_F(PromptVersions, StatusCarriesTextsAndDiallingCodes)
{
    Write("/mnt/nand1/ppt/1", "ZQUSA_1234 and more");
    Write("/mnt/nand1/ppt/3", "XXabc.0001");
    Write("/mnt/nand1/msg/6", "IS000.0042");
    u8 list[200];
    ASSERT_EQ(build_vstatus_msg(list), 188);
    EXPECT_STREQ(ppt_set_text(0), "ZQUSA-1234");
    EXPECT_STREQ(ppt_set_text(1), "NOXXXX-PPT");
    EXPECT_EQ(get_nation_id(1), 1);
    EXPECT_EQ(get_nation_id(3), 255) << "no such nation code";
    EXPECT_EQ(get_nation_id(6), 42);
    EXPECT_EQ(get_nation_id(7), 255);
    char lang[15] = {0};
    get_language_type(5, lang);
    EXPECT_STREQ(lang, "Hebrew");

    const u8 *e15 = list + 130;
    ASSERT_EQ(e15[0], 15);
    ASSERT_EQ(e15[1], 48);
    const u8 set1[8] = {'Z', 'Q', '1', '2', '3', '4', 0x1F, 0xFF};
    const u8 set2[8] = {'N', 'O', '-', 'P', 'P', 'T', 0xFF, 0xFF};
    const u8 set6[8] = {'I', 'S', '0', '0', '4', '2', 0x97, 0x2F};
    EXPECT_EQ(memcmp(e15 + 2, set1, 8), 0);
    EXPECT_EQ(memcmp(e15 + 2 + 8, set2, 8), 0);
    EXPECT_EQ(memcmp(e15 + 2 + 40, set6, 8), 0);
}

} // namespace

namespace {

// Call-server MAC order: only a whole 6-byte element inside the list is
// taken, stored and converted.
} // namespace
