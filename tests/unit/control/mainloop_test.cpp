// The main loop's schedule as board control runs it: one order per tick,
// watchdog pulses, the gating of registration, timed service and polling.
#include "fixture.h"
#include "control/mainstate.h"
#include "control/devstate.h"
#include "control/callidstate.h"
#include "control/regstate.h"

#include "runtime/gpio.h"

namespace {

// Drives the main loop one tick at a time through the fixture and reads the result from queued
// messages, the receive buffer, the pulse counter and counters in the shared state. Orders and
// state are set up before the tick that should act on them, so each expectation belongs to a known
// tick. Two table-driven suites cover the watchdog and the gating: a row gives the starting state
// and what must change.
const std::vector<u8> kAnySlot0 = {0xAA, 0xBB, 0xCC, 0xDD};

class MainLoopTest : public BoardFixture {};

TEST_F(MainLoopTest, TakesAtMostOneOrderPerTick)
{
    // All three orders are queued before the first tick, so a loop that drained its queue would
    // show three answers on tick 1.
    for (int i = 0; i < 3; i++)
        PostOrder(kAnySlot0, 0x1D, {});   // call-server poll, answered at once
    for (int tick = 1; tick <= 3; tick++) {
        Tick();
        auto sent = SentMessages();
        ASSERT_EQ(sent.size(), 1u) << "tick " << tick;
        EXPECT_EQ(sent[0][KLP_CODE], 0x1D);
        // The length is two bytes, high byte first; zero means the answer carries no data.
        EXPECT_EQ(sent[0][KLP_LEN] << 8 | sent[0][KLP_LEN + 1], 0);
    }
    Tick();
    EXPECT_TRUE(SentMessages().empty());
}

TEST_F(MainLoopTest, ReceiveBufferUntouchedWithoutMessageAndClearedAfterOne)
{
    // A non-zero pattern makes both an unwanted clear and an unwanted write visible on a tick
    // without a message.
    memset(main_recv_buf(), 0x5A, sizeof main_recv_buf());
    Tick();
    for (u8 b : main_recv_buf())
        ASSERT_EQ(b, 0x5A);

    PostOrder(kAnySlot0, 0x1D, {});
    Tick();
    for (u8 b : main_recv_buf())
        ASSERT_EQ(b, 0);
}

struct PulseCase {
    const char *name;
    u8 watchdog;
    u32 start;      // second_ticks() before the first tick
    std::vector<u32> pulse_at;   // values of second_ticks() at which it pulses
};

class WatchdogPulse : public BoardFixture, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(WatchdogPulse, TogglesTheLineOnEveryFifthValue)
{
    const PulseCase &c = GetParam();
    set_watchdog_switch(c.watchdog);
    set_second_ticks(c.start);
    std::vector<u32> seen;
    // Starts at a value that is neither 0 nor 1, so the first pulse passes whichever level it
    // sets.
    u32 level = 2;
    for (int i = 0; i < 20; i++) {
        // Read before the tick, because the tick moves the counter on. From 3, twenty ticks see
        // the values 3 to 22, which gives pulses at 5, 10, 15 and 20.
        const u32 t = second_ticks();
        const u32 before = watchdog_pulses();
        Tick();
        if (watchdog_pulses() != before) {
            seen.push_back(t);
            const u32 now = bench_gpio_word(BENCH_GPIO_WDT_LEVEL);
            EXPECT_NE(now, level) << "the line must change level on every pulse";
            level = now;
        }
    }
    EXPECT_EQ(seen, c.pulse_at);
}

INSTANTIATE_TEST_SUITE_P(Schedule, WatchdogPulse,
                         ::testing::Values(PulseCase{"from_0", 1, 0, {0, 5, 10, 15}},
                                           PulseCase{"from_3", 1, 3, {5, 10, 15, 20}},
                                           PulseCase{"pulsing_off", 0, 0, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct GateCase {
    const char *name;
    u8 registered;
    u8 link;
    u8 downloading;
    bool registration;
    bool timed;
    bool polling;
};

class Gating : public BoardFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gating, RunsTheStepsTheStateAllows)
{
    const GateCase &c = GetParam();
    // A registered board has both flags set, so the table drives them from one column.
    reg_state().callid_set = c.registered;
    reg_state().cadence_set = c.registered;
    dev_state().link_status = c.link;
    g_bDownloading = c.downloading;
    // Far enough from zero that a registration step only counts down to 99 and no attempt falls
    // due.
    reg_state().retry_ticks = 100;      // counted down by each registration step
    dev_state().req_led_flash = 1;         // counted by each timed service
    dev_state().led_flash_cnt = 0;
    // Must not be zero: this count runs only once the call server has polled.
    reg_state().kesp_polls = 5;       // counted by each polling step
    const u8 reg_leds = dev_state().reg_flash_count, s1_leds = dev_state().s1_flash_count;

    Tick();

    // Comparing two truth values catches a step that ran when it should not as well as one that
    // was left out.
    EXPECT_EQ(reg_state().retry_ticks == 99, c.registration);
    EXPECT_EQ(dev_state().led_flash_cnt == 1, c.timed);
    EXPECT_EQ(reg_state().kesp_polls == 6, c.polling);
    // The status LEDs are driven in every state.
    EXPECT_TRUE(dev_state().reg_flash_count != reg_leds || dev_state().s1_flash_count != s1_leds);
}

INSTANTIATE_TEST_SUITE_P(
    States, Gating,
    ::testing::Values(GateCase{"unregistered_link_up", 0, 1, 0, true, false, true},
                      GateCase{"unregistered_link_down", 0, 0, 0, false, false, true},
                      GateCase{"registered_link_up", 1, 1, 0, false, true, true},
                      GateCase{"registered_link_down", 1, 0, 0, false, true, true},
                      GateCase{"downloading_unregistered", 0, 1, 1, false, false, false},
                      GateCase{"downloading_registered", 1, 1, 1, false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainLoopTest, DuringDownloadPollsAreStillAnswered)
{
    callid_state().call_id[0] = 0x01020304;   // registered: every order code would be served
    g_bDownloading = 1;
    PostOrder(kAnySlot0, 0x00, {});   // status: not served during a download
    PostOrder(kAnySlot0, 0x1D, {});
    // The first tick uses up the status order without an answer, so the poll behind it has to wait
    // for the second tick.
    Tick();
    EXPECT_TRUE(SentMessages().empty());
    Tick();
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][KLP_CODE], 0x1D);
    EXPECT_EQ(reg_state().kesp_polls, 1) << "the watches do not count during a download";
}

} // namespace
