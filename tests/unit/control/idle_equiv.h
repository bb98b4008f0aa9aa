// Ticks that only count, checked against ticks that run: from one board
// state, K ticks run one by one are the reference; the same K ticks as the
// main loop takes them (the ticks it calls idle counted at once, the
// others run) must run exactly the ticks in which something shows (a GPIO
// request, a message to the call server, a hook called) and leave every
// counter as the reference did after each of them.
#pragma once
#include "fixture.h"
#include "control/mainstate.h"
#include "control/devstate.h"
#include "control/regstate.h"

#include <functional>
#include <ostream>
#include <vector>

namespace idle_equiv {

struct TickState {
    u32 timer, second, clear, pulses;
    i32 retry, retries;
    u16 kesp, event;
    u8 reg, s1, flash, once, stop, req, svc, cause, callid, cadence;
    bool operator==(const TickState &o) const
    {
        return timer == o.timer && second == o.second && clear == o.clear && pulses == o.pulses && retry == o.retry &&
               retries == o.retries && kesp == o.kesp && event == o.event && reg == o.reg && s1 == o.s1 &&
               flash == o.flash && once == o.once && stop == o.stop && req == o.req && svc == o.svc &&
               cause == o.cause && callid == o.callid && cadence == o.cadence;
    }
};

inline std::ostream &operator<<(std::ostream &os, const TickState &s)
{
    return os << "ticks " << s.timer << "/" << s.second << " clear " << s.clear << " retry " << s.retry << "/"
              << s.retries << " polls " << s.kesp << "/" << s.event << " leds " << int(s.reg) << "/" << int(s.s1)
              << "/" << int(s.flash) << " once " << int(s.once) << " stop " << int(s.stop);
}

inline TickState Take()
{
    return TickState{timer_ticks(), second_ticks(), main_state().clear_rx_ch, watchdog_pulses(), reg_state().retry_ticks, reg_state().retries,
                     reg_state().kesp_polls, reg_state().event_polls, dev_state().reg_flash_count, dev_state().s1_flash_count, dev_state().led_flash_cnt,
                     dev_state().led_once_flag, dev_state().stop_reg_flash, dev_state().req_led_flash, dev_state().svc_switch, reg_state().reset_cause,
                     reg_state().callid_set, reg_state().cadence_set};
}

inline void Put(const TickState &s)
{
    set_timer_ticks(s.timer);
    set_second_ticks(s.second);
    main_state().clear_rx_ch = s.clear;
    set_watchdog_pulses(s.pulses);
    reg_state().retry_ticks = s.retry;
    reg_state().retries = s.retries;
    reg_state().kesp_polls = s.kesp;
    reg_state().event_polls = s.event;
    dev_state().reg_flash_count = s.reg;
    dev_state().s1_flash_count = s.s1;
    dev_state().led_flash_cnt = s.flash;
    dev_state().led_once_flag = s.once;
    dev_state().stop_reg_flash = s.stop;
    dev_state().req_led_flash = s.req;
    dev_state().svc_switch = s.svc;
    reg_state().reset_cause = s.cause;
    reg_state().callid_set = s.callid;
    reg_state().cadence_set = s.cadence;
}

// What a tick showed.
struct Shown {
    int tick;
    u32 leds, level, requests;
    std::vector<std::vector<u8>> sent;
    std::vector<int> hooks;
    bool operator==(const Shown &o) const
    {
        return tick == o.tick && leds == o.leds && level == o.level && requests == o.requests && sent == o.sent &&
               hooks == o.hooks;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << "tick " << s.tick << " leds " << s.leds << " level " << s.level << " requests " << s.requests
              << " sent " << s.sent.size() << " hooks " << s.hooks.size();
}

// The upper hooks a tick may call, logged: statistics (-1) and the stop
// of a recording whose volume filled (its channel, which is then no longer
// pending). The statistics have work unless a case says they have none.
inline std::vector<int> g_hooks;
inline u8 g_pending;
inline bool g_statsPending;

inline void BindHooks(bool recording)
{
    g_hooks.clear();
    g_statsPending = true;
    g_ctlUpper.stat_service = [] { g_hooks.push_back(-1); };
    g_ctlUpper.stat_service_pending = [] { return g_statsPending; };
    if (recording) {
        g_ctlUpper.record_volume_check = [](u8 ch) {
            if (g_pending & (1u << ch)) {
                g_hooks.push_back(ch);
                g_pending = static_cast<u8>(g_pending & ~(1u << ch));
            }
        };
        g_ctlUpper.record_volume_pending = [] { return g_pending; };
    }
}

struct Case {
    const char *name;
    int ticks;
    bool recording;
    u8 pending;
    u32 svc_word;
    std::function<void()> setup;   // after the fixture's defaults
};

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Runs the case both ways: `sent` drains what the board sent.
inline void Check(const Case &c, const std::function<std::vector<std::vector<u8>>()> &sent)
{
    BindHooks(c.recording);
    c.setup();
    const TickState start = Take();
    sent();
    auto reset_devices = [&] {
        bench_gpio_set_word(BENCH_GPIO_LEDS, 0);
        bench_gpio_set_word(BENCH_GPIO_WDT_LEVEL, 0);
        bench_gpio_set_word(BENCH_GPIO_REQUESTS, 0);
        bench_gpio_set_word(BENCH_GPIO_SVC, c.svc_word);
        g_hooks.clear();
        g_pending = c.pending;
    };
    auto run_tick = [&](int tick, std::vector<Shown> &shown) {
        const u32 requests = bench_gpio_word(BENCH_GPIO_REQUESTS);
        const size_t hooks = g_hooks.size();
        set_timer_ticks(timer_ticks() + 1);
        message_service();
        Shown s{tick, bench_gpio_word(BENCH_GPIO_LEDS), bench_gpio_word(BENCH_GPIO_WDT_LEVEL),
                bench_gpio_word(BENCH_GPIO_REQUESTS), sent(),
                std::vector<int>(g_hooks.begin() + static_cast<long>(hooks), g_hooks.end())};
        if (s.requests != requests || !s.sent.empty() || !s.hooks.empty())
            shown.push_back(s);
    };

    reset_devices();
    std::vector<Shown> want;
    std::vector<TickState> after;
    for (int t = 1; t <= c.ticks; t++) {
        run_tick(t, want);
        after.push_back(Take());
    }
    ASSERT_FALSE(want.empty());

    Put(start);
    reset_devices();
    std::vector<Shown> got;
    int done = 0;
    while (done < c.ticks) {
        const u32 idle = main_idle_ticks();
        const int n = std::min<int>(static_cast<int>(idle), c.ticks - done);
        if (n > 0) {
            set_timer_ticks(timer_ticks() + static_cast<u32>(n));
            set_second_ticks(second_ticks() + static_cast<u32>(n));
            message_service_skip(static_cast<u32>(n));
            done += n;
            ASSERT_EQ(Take(), after[static_cast<size_t>(done - 1)]) << "after counting to tick " << done;
            if (done == c.ticks)
                break;
        }
        const size_t before = got.size();
        run_tick(++done, got);
        ASSERT_EQ(Take(), after[static_cast<size_t>(done - 1)]) << "after tick " << done;
        // Each tick run is one in which something shows: none runs for nothing.
        EXPECT_EQ(got.size(), before + 1) << "tick " << done << " ran and showed nothing";
    }
    EXPECT_EQ(got, want);
}

// A board at rest for the equivalence cases: direct sending, no remote
// mode, no polls or LED patterns under way; the hooks come back after.
class Fixture : public BoardFixture {
protected:
    ctl_upper saved{};
    void SetUp() override
    {
        BoardFixture::SetUp();
        saved = g_ctlUpper;
        set_direct_send_mode(1);
        set_remote_mode(0);
        reg_state().kesp_polls = 0;
        reg_state().event_polls = 0;
        reg_state().retries = 0;
        dev_state().reg_flash_count = dev_state().s1_flash_count = dev_state().led_flash_cnt = 0;
        dev_state().req_led_flash = dev_state().led_once_flag = 0;
        dev_state().stop_reg_flash = 1;
        dev_state().svc_switch = 0;
    }
    void TearDown() override
    {
        g_ctlUpper = saved;
        set_watchdog_switch(0);
        set_remote_mode(0);
    }
};

} // namespace idle_equiv
