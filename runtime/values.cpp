// The values every floor reads, in one record: the board's own address and
// MAC, the DiffServ and VLAN values of its frames, the main loop's tick
// counters, the trace switches and the watchdog switch. Each has one writer
// (named where its functions are declared) and readers on every thread:
// the scalars are relaxed atomics; the MAC is written once a start-up or an
// identity order, before the threads that send with it run.
#include "runtime/gpio.h"
#include "runtime/netident.h"
#include "runtime/relaxed.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"
#include "runtime/uart.h"
#include "runtime/wake.h"

#include "board/clock.h"
#include "board/hotpath.h"

#include <sched.h>

#include <atomic>
#include <cstring>

namespace {

struct shared_values {
    relaxed<u32> local_ip;
    u8 mac[6];
    relaxed<u16> vlan_tag{65535};
    relaxed<u8> priority_tag;
    relaxed<u8> dscp;
    relaxed<u8> trace[TR_AREAS] = {1, 0, 0, 0, 0, 0, 0};
    relaxed<u8> watchdog;
};

VMB_TICK_STATE shared_values g_values;

// The tick counters and, while the main loop sleeps, from where they run
// on by the clock. One writer, the main thread; a reader takes the record
// whole (the count is odd while it is written) and tries again when it
// changed under it.
struct tick_record {
    std::atomic<u32> version{0};
    std::atomic<u32> timer{0};
    std::atomic<u32> second{0};
    std::atomic<i64> first_us{-1};   // -1: no sleep, the counters stand
    std::atomic<i64> tick_us{10000};
    std::atomic<u32> span{0};
    std::atomic<i64> changed_us{-1};   // when `second` was last set; -1 never
};

VMB_TICK_STATE tick_record g_ticks;
VMB_TICK_STATE std::atomic<vm_wake *> g_mainWake{nullptr};

struct tick_view {
    u32 timer, second;
    i64 first_us, tick_us;
    u32 span;
    i64 changed_us;
};

VMB_TICK_PATH tick_view read_ticks()
{
    tick_view v;
    for (;;) {
        const u32 before = g_ticks.version.load(std::memory_order_acquire);
        if (before & 1) {
            sched_yield();
            continue;
        }
        v.timer = g_ticks.timer.load(std::memory_order_relaxed);
        v.second = g_ticks.second.load(std::memory_order_relaxed);
        v.first_us = g_ticks.first_us.load(std::memory_order_relaxed);
        v.tick_us = g_ticks.tick_us.load(std::memory_order_relaxed);
        v.span = g_ticks.span.load(std::memory_order_relaxed);
        v.changed_us = g_ticks.changed_us.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_ticks.version.load(std::memory_order_relaxed) == before)
            return v;
    }
}

// The ticks the counters have run on by now.
VMB_TICK_PATH u32 run_on(const tick_view &v)
{
    return v.first_us < 0 ? 0 : ticks_begun(v.first_us, v.tick_us, v.span, board_mono_us());
}

template <class F> void write_ticks(F change)
{
    const u32 at = g_ticks.version.load(std::memory_order_relaxed);
    g_ticks.version.store(at + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    change();
    g_ticks.version.store(at + 2, std::memory_order_release);
}

} // namespace

u32 own_ip() { return g_values.local_ip; }
void set_own_ip(u32 ip) { g_values.local_ip = ip; }
const u8 *own_mac() { return g_values.mac; }
void set_own_mac(const u8 *mac) { std::memcpy(g_values.mac, mac, sizeof g_values.mac); }
u16 own_vlan_tag() { return g_values.vlan_tag; }
void set_own_vlan_tag(u16 tag) { g_values.vlan_tag = tag; }
u8 own_priority_tag() { return g_values.priority_tag; }
void set_own_priority_tag(u8 priority) { g_values.priority_tag = priority; }
u8 own_dscp() { return g_values.dscp; }
void set_own_dscp(u8 dscp) { g_values.dscp = dscp; }

VMB_TICK_PATH u32 timer_ticks()
{
    const tick_view v = read_ticks();
    return v.timer + run_on(v);
}

VMB_TICK_PATH void set_timer_ticks(u32 ticks)
{
    write_ticks([&] { g_ticks.timer.store(ticks, std::memory_order_relaxed); });
}

VMB_TICK_PATH u32 second_ticks()
{
    const tick_view v = read_ticks();
    return v.second + run_on(v);
}

VMB_TICK_PATH void set_second_ticks(u32 ticks)
{
    const i64 now = board_mono_us();
    write_ticks([&] {
        g_ticks.second.store(ticks, std::memory_order_relaxed);
        g_ticks.changed_us.store(now, std::memory_order_relaxed);
    });
    uart_GuardFollow(now);
}

VMB_TICK_PATH i64 second_ticks_changed_us()
{
    const tick_view v = read_ticks();
    // While the loop sleeps the counter moves at the start of each slot.
    if (const u32 n = run_on(v))
        return v.first_us + static_cast<i64>(n - 1) * v.tick_us;
    return v.changed_us;
}

VMB_TICK_PATH u32 ticks_begun(i64 first_us, i64 tick_us, u32 span, i64 now_us)
{
    if (span == 0 || now_us < first_us || tick_us <= 0)
        return 0;
    const i64 begun = (now_us - first_us) / tick_us + 1;
    return begun >= static_cast<i64>(span) ? span : static_cast<u32>(begun);
}

VMB_TICK_PATH void ticks_sleep_begin(i64 first_us, i64 tick_us, u32 span)
{
    write_ticks([&] {
        g_ticks.tick_us.store(tick_us, std::memory_order_relaxed);
        g_ticks.span.store(span, std::memory_order_relaxed);
        g_ticks.first_us.store(first_us, std::memory_order_relaxed);
    });
    // Unless the loop wakes before, the counter moves on up to the last slot.
    if (span > 0)
        uart_GuardFollow(first_us + static_cast<i64>(span - 1) * tick_us);
}

VMB_TICK_PATH u32 ticks_sleep_end(i64 now_us)
{
    const i64 first = g_ticks.first_us.load(std::memory_order_relaxed);
    if (first < 0)
        return 0;
    const i64 tick_us = g_ticks.tick_us.load(std::memory_order_relaxed);
    const u32 n = ticks_begun(first, tick_us, g_ticks.span.load(std::memory_order_relaxed), now_us);
    write_ticks([&] {
        if (n > 0)
            g_ticks.changed_us.store(first + static_cast<i64>(n - 1) * tick_us, std::memory_order_relaxed);
        g_ticks.timer.store(g_ticks.timer.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        g_ticks.second.store(g_ticks.second.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        g_ticks.first_us.store(-1, std::memory_order_relaxed);
        g_ticks.span.store(0, std::memory_order_relaxed);
    });
    // Woken before its last slot, the loop may now stand sooner than the
    // guard was told.
    uart_GuardFollow(g_ticks.changed_us.load(std::memory_order_relaxed));
    return n;
}

void main_loop_ring()
{
    if (vm_wake *w = g_mainWake.load(std::memory_order_acquire))
        w->ring();
}

VMB_TICK_PATH void set_main_loop_wake(vm_wake *wake) { g_mainWake.store(wake, std::memory_order_release); }

u8 trace_switch(TraceArea area) { return area < TR_AREAS ? (u8)g_values.trace[area] : 0; }
void set_trace_switch(TraceArea area, u8 value)
{
    if (area < TR_AREAS) g_values.trace[area] = value;
}

VMB_TICK_PATH u8 watchdog_switch() { return g_values.watchdog; }
void set_watchdog_switch(u8 on)
{
    const u8 was = g_values.watchdog;
    g_values.watchdog = on;
    // The loop toggles the line only while the switch is on.
    if (was != on)
        main_loop_ring();
}
