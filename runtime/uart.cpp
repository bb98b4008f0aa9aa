#include "runtime/uart.h"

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

static pthread_t tUartThread;
static pthread_t tskINIT;
uart_console_ops g_uartConsole;
static sem_t smInitComp;
static sem_t smDspDetect;
static std::atomic<i32> g_CntWaitInitComp{0};
static std::atomic<i32> g_CntWaitDspDetect{0};

// One check per 100 ms (five passes of 20 ms): the thread sleeps to the
// next check's deadline, with nothing to do between.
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

int uart_GuardCheck(uart_guard_state *state)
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

void *_UartThreadTcpTrace(void *)
{
    setthreadname("_UartThreadTcpTrace");
    if (g_uartConsole.ipcfg_initialize)
        g_uartConsole.ipcfg_initialize();
    if (vm_ThreadStart(&tskINIT, "Init_Task", Init_Task, nullptr, 0, true) != 0)
        lines_ready();
    uart_guard_state state;
    i64 due = uart_GuardNextCheckUs(mono_us(), mono_us());
    for (;;) {
        const timespec at{static_cast<time_t>(due / 1000000), static_cast<long>(due % 1000000) * 1000L};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        uart_GuardCheck(&state);
        due = uart_GuardNextCheckUs(due, mono_us());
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
