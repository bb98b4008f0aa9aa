/*
 * Restarts the board: an optional hook runs first, then file data is flushed, then the kernel is
 * asked to reboot.
 */
#include "board/reboot.h"

#include <atomic>
#include <ctime>
#include <sys/reboot.h>
#include <unistd.h>

namespace {
std::atomic<void (*)()> g_hook {nullptr};
}

void board_set_reboot_hook(void (*hook)()) { g_hook.store(hook); }

int board_reboot_request()
{
    if (auto hook = g_hook.load())
        hook();
    sync();
    return reboot(RB_AUTOBOOT);
}

void board_reboot()
{
    // A successful reboot does not return, so coming back means failure and the request is
    // repeated after 100 ms. The hook runs again on each try and must bear that.
    for (;;) {
        board_reboot_request();
        timespec ts {0, 100 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}
