// Bench restart: the launcher sees exit status 100 and starts the board
// again on the same board root.
#include "board/reboot.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<void (*)()> g_hook {nullptr};
constexpr int kRebootStatus = 100;
} // namespace

void board_set_reboot_hook(void (*hook)()) { g_hook.store(hook); }

int board_reboot_request()
{
    if (auto hook = g_hook.load())
        hook();
    fflush(nullptr);
    _exit(kRebootStatus);
}

void board_reboot()
{
    board_reboot_request();
    _exit(kRebootStatus);
}
