// Bench stall points, switched by SIGUSR2 (see board/faults.h).
#include "board/faults.h"
#include "board/hotpath.h"
#include "board/paths.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
static_assert(std::atomic<bool>::is_always_lock_free);

VMB_TICK_STATE std::atomic<bool> g_stall {false};
VMB_TICK_STATE const char *g_point = "main";

void on_usr2(int)
{
    // Only a lock-free store: safe in a signal handler.
    g_stall.store(!g_stall.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// The crash report of a fault: the thread and its call chain, for the
// launcher to append to the fault log as the board's kernel would.
char g_crashPath[512];

void put(int fd, const char *text) { (void)!write(fd, text, std::strlen(text)); }

int crash_open()
{
    if (!g_crashPath[0])
        return -1;
    int fd = open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char name[17] = {0};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        put(fd, "thread: ");
        put(fd, name);
        put(fd, "\n");
    }
    return fd;
}

void on_fault(int sig, siginfo_t *info, void *)
{
    int fd = crash_open();
    if (fd >= 0) {
        char line[96];
        std::snprintf(line, sizeof line, "signal %d, fault address %p\nCall chain:\n", sig,
                      info ? info->si_addr : nullptr);
        put(fd, line);
        void *frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void crash_path()
{
    std::string path = board_path("/var/bench/crash.txt");
    if (path.size() < sizeof g_crashPath)
        std::memcpy(g_crashPath, path.c_str(), path.size() + 1);
}

void install_crash_report()
{
    crash_path();
    void *warm[1];
    backtrace(warm, 1);   // loads the unwinder now, not in the handler
    static char stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = sizeof stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(sig, &sa, nullptr);
}

// Installed when the program starts, before any SIGUSR2 could end it.
struct Installer {
    Installer()
    {
        if (const char *p = std::getenv("VMB_FAULT_POINT"); p && *p)
            g_point = p;
        if (const char *p = std::getenv("VMB_FAULT_STALL_AT_START"); p && *p)
            g_stall.store(true, std::memory_order_relaxed);
        struct sigaction sa {};
        sa.sa_handler = on_usr2;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &sa, nullptr);
        if (std::getenv("VMB_BOARD_ROOT"))
            install_crash_report();
    }
} g_installer;
} // namespace

void board_crash_prepare()
{
    if (std::getenv("VMB_BOARD_ROOT"))
        crash_path();
}

int board_crash_open() { return crash_open(); }

VMB_TICK_PATH void board_fault_point(const char *name)
{
    if (!g_stall.load(std::memory_order_relaxed))
        return;
    if (!name || std::strcmp(name, g_point) != 0)
        return;
    while (g_stall.load(std::memory_order_relaxed)) {
        timespec ts {0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

bool board_fault_thread_refused(const char *name)
{
    // Read at each start: thread starts are rare, and a test sets the
    // variable before the first one.
    const char *spec = std::getenv("VMB_FAULT_THREAD");
    if (!spec || !name)
        return false;
    const char *colon = std::strchr(spec, ':');
    size_t len = colon ? static_cast<size_t>(colon - spec) : std::strlen(spec);
    if (len != std::strlen(name) || std::strncmp(spec, name, len) != 0)
        return false;
    if (!colon)
        return true;
    static std::atomic<long> refused {0};
    long limit = std::strtol(colon + 1, nullptr, 10);
    return refused.fetch_add(1, std::memory_order_relaxed) < limit;
}

unsigned board_fault_slow_write_ms()
{
    // Read at each block write (one per 2 s of voice a channel).
    const char *v = std::getenv("VMB_FAULT_SLOW_WRITE");
    return v ? (unsigned)std::strtoul(v, nullptr, 10) : 0u;
}
