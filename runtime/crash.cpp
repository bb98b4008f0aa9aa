// Crash hand-over: the call chain through the C library's backtrace.
#include "runtime/crash.h"

#include "board/faults.h"

#include <execinfo.h>
#include <unistd.h>

namespace {
constexpr int kDepth = 64;
}

void crash_prepare()
{
    // The first backtrace loads the unwinder, which may allocate.
    void *frames[2];
    backtrace(frames, 2);
    board_crash_prepare();
}

void crash_handover(int)
{
    void *frames[kDepth];
    const int n = backtrace(frames, kDepth);
    static const char head[] = "Call chain:\n";
    if (write(STDERR_FILENO, head, sizeof head - 1) >= 0)
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
    // The same chain for the crash record, where the platform keeps one.
    const int fd = board_crash_open();
    if (fd >= 0) {
        if (write(fd, head, sizeof head - 1) >= 0)
            backtrace_symbols_fd(frames, n, fd);
        close(fd);
    }
}
