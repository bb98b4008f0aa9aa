// Crash hand-over: the call chain through the C library's backtrace.
#include "runtime/crash.h"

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
}

void crash_handover(int)
{
    void *frames[kDepth];
    const int n = backtrace(frames, kDepth);
    static const char head[] = "Call chain:\n";
    if (write(STDERR_FILENO, head, sizeof head - 1) < 0) return;
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
}
