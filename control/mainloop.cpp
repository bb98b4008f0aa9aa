// The 10 ms main loop: every call-server order runs on this thread, at most
// one per tick, and the tick count is the time unit of the board's timers.
#include "control/mainloop.h"
#include "control/mainstate.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>

#include "board/faults.h"
#include "board/hotpath.h"
#include "board/paths.h"
#include "board/ticks.h"
#include "control/devices.h"
#include "control/dispatch.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/upper.h"
#include "control/ptstack/msgq.h"
#include "runtime/config.h"
#include "runtime/faultlog.h"
#include "runtime/print.h"
#include "runtime/wake.h"
#include "vmb_profile.h"

VMB_TICK_STATE u8 g_bDownloading;

namespace {
u8 s_mainRecvBuf[1024];
VMB_TICK_STATE MainState s_main;
// The tick length, read from the environment once.
VMB_TICK_STATE u32 s_tickMs;
}

VMB_TICK_PATH MainState &main_state() { return s_main; }

u8 (&main_recv_buf())[1024] { return s_mainRecvBuf; }
bool main_loop_ended() { return s_main.end != 0; }
i32 main_tx_queue() { return s_main.queue_id[PROT_TX]; }
u8 board_issue() { return s_main.board_issue; }
const char *system_up_text() { return s_main.sysup; }
void note_system_up(const char *text) { snprintf(s_main.sysup, sizeof s_main.sysup, "%s", text); }

const char g_ascVersion[] = VMB_PROFILE_VERSION;
const char g_ascLastUpdateTime[] = VMB_PROFILE_BUILD_TIME;
const char g_ascLastUpdateDate[] = VMB_PROFILE_BUILD_DATE;
const char g_ascUtilName[] = "RUMO";
const char g_ascCompany[] = "Bremmark-QX";
const char g_ascRevDate[] = VMB_PROFILE_REV_DATE;

// The board always ticks at 10 ms; only the bench may shorten the tick, so
// that registration retries and poll losses run in seconds. Read once.
[[gnu::cold, gnu::noinline]] static u32 tick_ms_from_environment()
{
    if (board_root().empty())
        return 10u;
    const char *env = getenv("VMB_TICK_MS");
    if (!env || !*env)
        return 10u;
    char *end = nullptr;
    unsigned long v = strtoul(env, &end, 10);
    if (*end != '\0' || v < 1 || v > 10)
        return 10u;
    return static_cast<u32>(v);
}

// Threads may race to the first read; they all store the same value.
VMB_TICK_PATH u32 vm_tick_ms()
{
    u32 ms = __atomic_load_n(&s_tickMs, __ATOMIC_RELAXED);
    if (ms == 0) {
        ms = tick_ms_from_environment();
        __atomic_store_n(&s_tickMs, ms, __ATOMIC_RELAXED);
    }
    return ms;
}

void main_write_fallback_identity()
{
    if (dhcp_mode()) {
        ConfigSetParam("IF0DHCP", "FIXED");
        mt_printf("Dhcp mode changed : Fixed Mode\n");
        ConfigCommit();
        msleep(300);
    }

    struct Fallback {
        const char *key;
        const char *dflt;
        u32 value;
    } fb[3] = {
        {"IF0IPADDRESS", "10.10.10.246", 0},
        {"IF0IPGATEWAY", "10.10.10.1", 0},
        {"IF0IPNETMASK", "255.255.255.0", 0},
    };
    for (Fallback &f : fb) {
        char text[32] = {0};
        struct in_addr a {};
        if (ConfigGetParam(f.key, text, sizeof text) == 0 && inet_aton(text, &a) != 0)
            f.value = a.s_addr;
        if (f.value == 0)
            f.value = inet_addr(f.dflt);
    }
    SetLocalNetwork(fb[0].value, fb[2].value, fb[1].value);
    SetLocalServerIP(inet_addr(FALLBACK_SERVER_IP));
}

// An order served between two ticks is that tick's one message.
VMB_TICK_STATE static bool s_msgTakenEarly;

// Every send to the queue rings its wake after the message is in: while the
// ring count stands where it stood before the queue was last found empty,
// it is still empty and the idle tick makes no call for it.
VMB_TICK_STATE static bool s_foundEmpty;
VMB_TICK_STATE static u32 s_emptySeen;

VMB_TICK_PATH static bool main_take_message()
{
    const u32 seen = ptMsgQSeen(APP_MAIN);
    if (s_foundEmpty && seen == s_emptySeen)
        return false;
    if (ptMsgQReceive(s_main.queue_id[APP_MAIN], s_mainRecvBuf,
                      sizeof s_mainRecvBuf) <= 0) {
        s_foundEmpty = true;
        s_emptySeen = seen;
        return false;
    }
    s_foundEmpty = false;
    process_kalip_msg(s_mainRecvBuf);
    memset(s_mainRecvBuf, 0, sizeof s_mainRecvBuf);
    return true;
}

VMB_TICK_PATH bool main_serve_early()
{
    if (s_msgTakenEarly || !main_take_message())
        return false;
    s_msgTakenEarly = true;
    return true;
}

VMB_TICK_PATH void main_tick_message()
{
    if (s_msgTakenEarly)
        s_msgTakenEarly = false;
    else
        main_take_message();
}

// The most the loop sleeps through at once: every step is due well before.
static constexpr u32 kMaxIdleTicks = 100000;

VMB_TICK_PATH u32 main_idle_ticks()
{
    u32 due = message_service_due();
    if (g_ctlUpper.fcd_reset_check && (!g_ctlUpper.fcd_reset_pending || g_ctlUpper.fcd_reset_pending()))
        due = 1;
    return due > kMaxIdleTicks ? kMaxIdleTicks : due - 1;
}

// The clock is read once after each sleep and once after each order served
// early; everything else in between takes microseconds.
VMB_TICK_PATH i64 main_wait_tick(i64 next, i64 *now_us)
{
    const i64 tick_us = static_cast<i64>(vm_tick_ms()) * 1000;
    set_main_loop_wake(&ptMsgQWake(APP_MAIN));
    i64 now = *now_us;
    for (;;) {
        const u32 seen = ptMsgQSeen(APP_MAIN);
        if (main_serve_early()) {
            now = vm_mono_us();
            continue;
        }
        *now_us = now;
        if (s_main.end)
            return next;
        const u32 idle = main_idle_ticks();
        const i64 until = next + static_cast<i64>(idle) * tick_us;
        if (idle == 0 && now >= next)
            return next;
        // Meanwhile the counters run on by the clock for the other threads.
        if (idle > 0)
            ticks_sleep_begin(next, tick_us, idle);
        if (now < until) {
            if (s_msgTakenEarly)
                vm_sleep_until_us(next);   // this tick has had its message
            else
                ptMsgQWaitUntil(APP_MAIN, seen, until);
            now = vm_mono_us();
        }
        *now_us = now;
        const u32 passed = idle > 0 ? ticks_sleep_end(now) : 0;
        if (passed > 0) {
            message_service_skip(passed);
            next += static_cast<i64>(passed) * tick_us;
            s_msgTakenEarly = false;   // it was the message of a tick that only counted
            // At the tick with work, and nothing rang meanwhile: it is due.
            if (passed == idle && ptMsgQSeen(APP_MAIN) == seen && !s_main.end && now >= next)
                return next;
        }
    }
}

int exit_mainapp()
{
    mt_printf("\r\nexit main app...\r\n");
    s_main.end = 1;
    main_loop_ring();
    return watchdog_disable();
}

void main_startup_failed()
{
    main_write_fallback_identity();
    // Without pulses the hardware watchdog restarts the board.
    set_watchdog_switch(0);
    for (;;)
        sleep(1);
}

// Ticks keep to a grid of absolute deadlines, so the work of a tick does
// not make the loop drift. A tick that ran a whole tick late (a handler that
// blocked) starts the grid again from now rather than running the missed
// ticks in a burst: what counts in ticks then runs as slow as it used to.
// Ticks that would only count are counted, not run: the loop wakes for the
// ticks with work and for the orders.
VMB_TICK_PATH int main_loop()
{
    const i64 tick_us = static_cast<i64>(vm_tick_ms()) * 1000;
    i64 next = vm_mono_us();
    i64 now = next;
    for (;;) {
        board_tick_started(now - next);
        set_timer_ticks(timer_ticks() + 1);
        board_fault_point("main");
        message_service();
        if (g_ctlUpper.fcd_reset_check)
            g_ctlUpper.fcd_reset_check();
        next += tick_us;
        // After the tick's work: a handler may have blocked.
        now = vm_mono_us();
        if (now - next >= tick_us)
            next = now + tick_us;
        next = main_wait_tick(next, &now);
        // Nothing written since the last tick: no lock round trip.
        if (__fpending(stdout) > 0)
            fflush(stdout);
        if (s_main.end) {
            delthreadname(0);
            return 0;
        }
    }
}

int vmboard_main()
{
    main_startup();
    return main_loop();
}

