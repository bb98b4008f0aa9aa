// Bench stall points, switched by SIGUSR2 (see board/faults.h).
#include "board/faults.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> g_stall {false};
const char *g_point = "main";

void on_usr2(int)
{
    // Only a lock-free store: safe in a signal handler.
    g_stall.store(!g_stall.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Installed when the program starts, before any SIGUSR2 could end it.
struct Installer {
    Installer()
    {
        if (const char *p = std::getenv("VMB_FAULT_POINT"); p && *p)
            g_point = p;
        struct sigaction sa {};
        sa.sa_handler = on_usr2;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &sa, nullptr);
    }
} g_installer;
} // namespace

void board_fault_point(const char *name)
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
