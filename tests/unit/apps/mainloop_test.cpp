// The main loop's recording clean-up, which stops the voice channels'
// recordings (the rest of its schedule is tested with board control).
#include "tests/unit/control/fixture.h"
#include "control/mainstate.h"
#include "control/devstate.h"
#include "control/regstate.h"

#include "channel/chanrec.h"
#include "channel/ctlhooks.h"
#include "console/console.h"
#include "mail/mail.h"
#include "prompts/prompts.h"
#include "web/web.h"

#include <chrono>
#include <thread>

namespace {

class MainLoopTest : public BoardFixture {
protected:
    // A tick, and the ends it started done (they run beside the loop).
    void TickSettled(u32 n = 1)
    {
        Tick(n);
        for (u8 ch = 0; ch < 8; ch++) channel_settle(ch);
    }
};

TEST_F(MainLoopTest, RecordingCleanupVisitsOneChannelPerTick)
{
    // Both volumes with space: each stop reports its end only.
    for (const char *d : {"/mnt", "/mnt/nand1", "/mnt/nand1/msg", "/mnt/nand2"}) mkdir((root + d).c_str(), 0755);
    {
        FILE *f = fopen((root + "/var/bench/freekb").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("/mnt/nand1/msg 50000\n/mnt/nand2 50000\n", f);
        fclose(f);
    }
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) {
        chan_rec(k).record_flag = 1;
        chan_rec(k).record_stop_pending = 1;
    }
    chan_rec(3).msg_type = 1;
    chan_rec(3).msg_num = 0x1234;

    for (u32 tick = 1; tick <= 8; tick++) {
        TickSettled();
        for (u32 ch = 0; ch < 8; ch++)
            EXPECT_EQ(chan_rec(ch).record_flag, ch < tick ? 0 : 1) << "tick " << tick << " ch " << ch;
        auto sent = SentMessages();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][KLP_CODE], 0xA2);
        if (tick == 4) {
            ASSERT_EQ(sent[0].size(), 12u);
            EXPECT_EQ(sent[0][9], 1);
            EXPECT_EQ(sent[0][10], 0x12);
            EXPECT_EQ(sent[0][11], 0x34);
        }
    }

    // The ninth tick looks at no channel; the tenth starts over at 0.
    chan_rec(0).record_flag = 1;
    chan_rec(0).record_stop_pending = 1;
    TickSettled();
    EXPECT_EQ(chan_rec(0).record_flag, 1);
    TickSettled();
    EXPECT_EQ(chan_rec(0).record_flag, 0);

    // A recording without a pending stop goes on.
    chan_rec(2).record_flag = 1;
    chan_rec(2).record_stop_pending = 0;
    TickSettled(9);
    EXPECT_EQ(chan_rec(2).record_flag, 1);
}

TEST_F(MainLoopTest, BoundLoopSleepsUntilARecordingWaitsForItsVisit)
{
    // Unregistered, link down, no watchdog: the LED chase is next due in
    // 25 ticks; no playback thread has ended and no recording waits.
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        chan_rec(ch).record_flag = 0;
        chan_rec(ch).record_stop_pending = 0;
    }
    check_fcdTxRx_reset();
    dev_state().link_status = 0;
    reg_state().kesp_polls = 0;
    reg_state().cadence_set = 0;
    dev_state().reg_flash_count = 1;
    main_state().clear_rx_ch = 2;
    EXPECT_EQ(main_idle_ticks(), 24u);
    // Channel 5's volume filled: its visit is the 4th tick from here.
    chan_rec(5).record_flag = 1;
    chan_rec(5).record_stop_pending = 1;
    ch_RecordStopAsked();
    EXPECT_EQ(main_idle_ticks(), 3u);
    chan_rec(5).record_flag = 0;
    chan_rec(5).record_stop_pending = 0;
    EXPECT_EQ(main_idle_ticks(), 24u);
}

TEST(Msleep, ZeroReturnsAtOnceAndOthersSleepAtLeastThatLong)
{
    auto t0 = std::chrono::steady_clock::now();
    msleep(0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5));
    t0 = std::chrono::steady_clock::now();
    msleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

} // namespace
