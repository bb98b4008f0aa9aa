// Board devices: the LED patterns, the call server's LED flash, the
// service switch report, as the bench GPIO shows them.
#include "fixture.h"
#include "control/devstate.h"
#include "control/regstate.h"

namespace {

// Runs the board's service routines tick by tick and reads the outcome from the bench GPIO words.
// The LED tests call one routine directly, so each call is one tick of its pattern, while the
// switch test runs the whole Tick(). The flags in reg_state() choose between the chase and the
// blink, and req_led_flash starts the flash order, so each test presets the flags and counters it
// depends on.
class Devices : public BoardFixture {
protected:
    static u32 Leds() { return bench_gpio_word(BENCH_GPIO_LEDS); }
};

TEST_F(Devices, UnregisteredLedsChaseWithA101TickPeriod)
{
    dev_state().reg_flash_count = 0;
    struct {
        int tick;
        u32 leds;
    } want[] = {{1, BENCH_LED_STATUS},
                {25, BENCH_LED_STATUS},
                {26, BENCH_LED_MEMORY},
                {51, BENCH_LED_PLAY},
                {76, BENCH_LED_RECORD},
                {101, BENCH_LED_RECORD},
                {102, BENCH_LED_STATUS}};
    bench_gpio_set_word(BENCH_GPIO_LEDS, 0);
    int tick = 0;
    for (auto &w : want) {
        // The count runs on from row to row, so the rows must be in rising order. Record is still
        // lit at tick 101 and status returns at 102, which is tick 1 plus the period of 101.
        while (tick < w.tick) {
            s1_led_control();
            tick++;
        }
        EXPECT_EQ(Leds(), w.leds) << "tick " << tick;
    }
}

TEST_F(Devices, RegisteredStatusLedBlinksAfterOneReset)
{
    reg_state().callid_set = reg_state().cadence_set = 1;
    dev_state().stop_reg_flash = 0;
    dev_state().s1_flash_count = 0;
    // Play and record are lit beforehand to show that the first registered tick clears them.
    // stop_reg_flash then marks this as done.
    bench_gpio_set_word(BENCH_GPIO_LEDS, BENCH_LED_PLAY | BENCH_LED_RECORD);
    s1_led_control();
    EXPECT_EQ(dev_state().stop_reg_flash, 1);
    EXPECT_EQ(Leds() & (BENCH_LED_PLAY | BENCH_LED_RECORD), 0u) << "all LEDs off once";
    EXPECT_TRUE(Leds() & BENCH_LED_STATUS);
    // The call above was tick 1, so this loop ends on tick 26, the dark half. The next one ends on
    // 52, one period of 51 after the first tick.
    for (int t = 2; t <= 26; t++)
        s1_led_control();
    EXPECT_FALSE(Leds() & BENCH_LED_STATUS);
    for (int t = 27; t <= 52; t++)
        s1_led_control();
    EXPECT_TRUE(Leds() & BENCH_LED_STATUS) << "period of 51 ticks";
}

TEST_F(Devices, FlashOrderBlinksPlayAndRecordThenSwitchesThemOffOnce)
{
    const u32 both = BENCH_LED_PLAY | BENCH_LED_RECORD;
    dev_state().req_led_flash = 1;
    dev_state().led_once_flag = 1;
    dev_state().led_flash_cnt = 0;
    timed_led_service();
    EXPECT_EQ(Leds() & both, both);
    for (int t = 2; t <= 50; t++)
        timed_led_service();
    EXPECT_EQ(Leds() & both, both);
    // Ticks 1 to 50 are the lit half, and this is tick 51.
    timed_led_service();
    EXPECT_EQ(Leds() & both, 0u);

    dev_state().req_led_flash = 0;
    bench_gpio_set_word(BENCH_GPIO_LEDS, both);
    timed_led_service();
    EXPECT_EQ(Leds() & both, 0u);
    EXPECT_EQ(dev_state().led_once_flag, 0);
    // With led_once_flag used up, the routine leaves LEDs alone that something else has lit.
    bench_gpio_set_word(BENCH_GPIO_LEDS, both);
    timed_led_service();
    EXPECT_EQ(Leds() & both, both) << "switched off only once";
}

// The switch is read in the ticks that toggle the watchdog line, so that
// reading it costs an idle board no wake-up of its own.
TEST_F(Devices, ServiceSwitchIsReportedOnChangeEvery20TicksWithAWatchdogToggle)
{
    reg_state().callid_set = reg_state().cadence_set = 1;
    set_watchdog_switch(1);
    dev_state().svc_switch = 0;
    bench_gpio_set_word(BENCH_GPIO_SVC, 0);
    std::vector<std::pair<u32, u8>> seen;
    for (int i = 0; i < 70; i++) {
        if (i == 10 || i == 45)
            bench_gpio_set_word(BENCH_GPIO_SVC, i == 10 ? 1 : 0);
        // The pulse count is taken before each tick, so a rise of one proves that the line was
        // toggled in the same tick that sent the report.
        const u32 pulses = bench_gpio_word(BENCH_GPIO_PULSES);
        Tick();
        for (auto &m : SentMessages()) {
            ASSERT_EQ(m[KLP_CODE], 0x07);
            ASSERT_EQ(m.size(), 10u);
            seen.push_back({second_ticks(), m[9]});
            EXPECT_EQ(bench_gpio_word(BENCH_GPIO_PULSES), pulses + 1) << "tick " << second_ticks();
        }
    }
    // The switch closes before the 11th tick and opens before the 46th, and each change waits for
    // the next reading, at 21 and 61. The readings between that find no change send nothing.
    const std::vector<std::pair<u32, u8>> want = {{21, 1}, {61, 0}};
    EXPECT_EQ(seen, want);
}

} // namespace
