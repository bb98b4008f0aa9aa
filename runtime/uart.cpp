#include "runtime/uart.h"

#include "board/clock.h"
#include "board/hotpath.h"
#include "board/kernel.h"
#include "runtime/comm.h"
#include "runtime/consoleops.h"
#include "runtime/gpio.h"
#include "runtime/ticks.h"
#include "runtime/lineif.h"
#include "runtime/lmon.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <poll.h>

static pthread_t tUartThread;
static pthread_t tskINIT;
uart_console_ops g_uartConsole;
static sem_t smInitComp;
static sem_t smDspDetect;
static std::atomic<i32> g_CntWaitInitComp{0};
static std::atomic<i32> g_CntWaitDspDetect{0};

// One check per 100 ms (five passes of 20 ms), 49 of them in a row at most
// pulsing for a loop that stands.
static constexpr u32 kGuardCheckMs = 100;
static constexpr u32 kGuardMaxStall = 50;    // checks covered: 49

// Text printed before the console's lines are open is lost, so start-up
// goes on only once Init_Task has opened them (or could not be started).
static std::mutex s_linesMutex;
static std::condition_variable s_linesCv;
static bool s_linesReady;

static void lines_ready()
{
    {
        std::lock_guard<std::mutex> g(s_linesMutex);
        s_linesReady = true;
    }
    s_linesCv.notify_all();
}

static i64 mono_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<i64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int UartInit()
{
    {
        std::lock_guard<std::mutex> g(s_linesMutex);
        s_linesReady = false;
    }
    int r = vm_ThreadStart(&tUartThread, "_UartThreadTcpTrace", _UartThreadTcpTrace, nullptr, 0, true);
    if (r != 0)
        return r;
    std::unique_lock<std::mutex> g(s_linesMutex);
    s_linesCv.wait(g, [] { return s_linesReady; });
    return 0;
}

VMB_TICK_PATH int uart_GuardCheck(uart_guard_state *state)
{
    u32 now = second_ticks();
    if (now != state->last_ticks) {
        state->last_ticks = now;
        state->stall = 0;
        return 0;
    }
    if (state->stall < kGuardMaxStall)
        state->stall++;   // held at the limit: a long stall never pulses again
    if (state->stall < kGuardMaxStall && watchdog_switch()) {
        watchdog_pulse(1);
        return 1;
    }
    return 0;
}

// The guard's checks fall on a grid of 100 ms from its start. A check finds
// the counter standing when it last changed no later than the check before,
// so the checks in a row that found it standing follow from the time of that
// change alone: the guard sleeps to the first check that could find a stall,
// and the main loop moves that deadline on as its counter moves (about ten
// times a second, one timer call each), so a running loop never wakes the
// guard. Without the timer, or on the bench's virtual time, the guard looks
// at every check as it always did.
namespace {

constexpr i64 kGuardCheckUs = i64(kGuardCheckMs) * 1000;

struct guard_timer {
    std::atomic<int> fd{-1};
    i64 origin_us = 0;             // check 0; set before fd
    std::atomic<i64> armed_us{-1};   // -1: none
    std::mutex mu;                 // the timer's setting, by the guard and the loop
};
VMB_TICK_STATE guard_timer s_guard;

// Under s_guard.mu.
VMB_TICK_PATH void guard_arm(i64 at_us)
{
    if (s_guard.armed_us.load(std::memory_order_relaxed) == at_us)
        return;
    s_guard.armed_us.store(at_us, std::memory_order_relaxed);
    board_deadline_set(s_guard.fd.load(std::memory_order_relaxed), at_us);
}

} // namespace

u32 uart_GuardFirstCheck(i64 origin_us, i64 at_us)
{
    if (at_us <= origin_us)
        return 0;
    return static_cast<u32>((at_us - origin_us + kGuardCheckUs - 1) / kGuardCheckUs);
}

u32 uart_GuardStalledChecks(i64 origin_us, i64 now_us, i64 changed_us)
{
    const i64 k = (now_us - origin_us) / kGuardCheckUs;
    const i64 j0 = uart_GuardFirstCheck(origin_us, changed_us);
    return k > j0 ? static_cast<u32>(k - j0) : 0;
}

VMB_TICK_PATH void uart_GuardFollow(i64 changed_us)
{
    if (s_guard.fd.load(std::memory_order_acquire) < 0)
        return;
    const i64 at = s_guard.origin_us + (i64(uart_GuardFirstCheck(s_guard.origin_us, changed_us)) + 1) * kGuardCheckUs;
    if (s_guard.armed_us.load(std::memory_order_relaxed) == at)
        return;
    std::lock_guard<std::mutex> g(s_guard.mu);
    guard_arm(at);
}

// One wake of the guard on its timer: the checks since the counter's last
// change that found it standing; pulses as the check of that number did.
static void guard_timer_check()
{
    std::lock_guard<std::mutex> g(s_guard.mu);
    const i64 origin = s_guard.origin_us;
    const i64 now = board_mono_us();
    i64 changed = second_ticks_changed_us();
    if (changed < origin)
        changed = origin;   // standing since the guard started
    const u32 stall = uart_GuardStalledChecks(origin, now, changed);
    if (stall > 0 && stall < kGuardMaxStall && watchdog_switch())
        watchdog_pulse(1);
    i64 next;
    if (stall == 0)
        next = origin + (i64(uart_GuardFirstCheck(origin, changed)) + 1) * kGuardCheckUs;
    else if (stall + 1 < kGuardMaxStall)
        next = origin + ((now - origin) / kGuardCheckUs + 1) * kGuardCheckUs;
    else
        next = -1;   // given up until the loop moves again
    // The deadline has passed and the timer stands disarmed: set it anew.
    s_guard.armed_us.store(-2, std::memory_order_relaxed);
    guard_arm(next);
}

static void guard_every_check()
{
    uart_guard_state state;
    i64 due = uart_GuardNextCheckUs(mono_us(), mono_us());
    for (;;) {
        const timespec at{static_cast<time_t>(due / 1000000), static_cast<long>(due % 1000000) * 1000L};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        uart_GuardCheck(&state);
        due = uart_GuardNextCheckUs(due, mono_us());
    }
}

void *_UartThreadTcpTrace(void *)
{
    setthreadname("_UartThreadTcpTrace");
    if (g_uartConsole.ipcfg_initialize)
        g_uartConsole.ipcfg_initialize();
    if (vm_ThreadStart(&tskINIT, "Init_Task", Init_Task, nullptr, 0, true) != 0)
        lines_ready();
    const int fd = board_clock_is_real() ? board_deadline_fd() : -1;
    if (fd < 0)
        guard_every_check();
    {
        std::lock_guard<std::mutex> g(s_guard.mu);
        s_guard.origin_us = board_mono_us();
        s_guard.fd.store(fd, std::memory_order_release);
        guard_arm(s_guard.origin_us + kGuardCheckUs);
    }
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        if (board_poll_until(&p, 1, -1) <= 0)
            continue;
        board_deadline_take(fd);
        guard_timer_check();
    }
    return nullptr;
}

i64 uart_GuardNextCheckUs(i64 due_us, i64 now_us)
{
    const i64 period = static_cast<i64>(kGuardCheckMs) * 1000;
    return (now_us - due_us >= period ? now_us : due_us) + period;
}

static int wait_counted(sem_t *sem, std::atomic<i32> *count)
{
    (*count)++;
    int r;
    while ((r = sem_wait(sem)) != 0 && errno == EINTR) {
    }
    (*count)--;
    return r;
}

int WaitTaskStartEventNormal() { return wait_counted(&smInitComp, &g_CntWaitInitComp); }

int WaitTaskStartEvent() { return wait_counted(&smDspDetect, &g_CntWaitDspDetect); }

void *Init_Task(void *)
{
    setthreadname("Init_Task");
    // Ten console queues and up to six inter-thread queues.
    board_sysctl_write("kernel/msgmni", "32\n");
    sem_init(&smInitComp, 0, 0);
    sem_init(&smDspDetect, 0, 0);

    COMM_Initialize(0, 0, 0);
    LI_PrnInitialize(0);
    LI_InpInitialize(0);
    LMON_Initialize(0);
    UL_OpenLineDefault();
    lines_ready();
    if (g_uartConsole.initialize)
        g_uartConsole.initialize(0);
    if (g_uartConsole.map_memory)
        g_uartConsole.map_memory();

    sem_post(&smInitComp);
    sem_post(&smInitComp);
    for (int i = 0; i < 4; i++)
        sem_post(&smDspDetect);
    vm_DataSleep(1000);
    for (;;) {
        i32 a = g_CntWaitInitComp, b = g_CntWaitDspDetect;
        if (a <= 0 && b <= 0)
            break;
        if (a > 0)
            sem_post(&smInitComp);
        if (b > 0)
            sem_post(&smDspDetect);
        vm_DataSleep(100);
    }
    // The semaphores stay: a late waiter must find them valid, never
    // destroyed under it.
    return nullptr;
}
