// Reads of a message being mailed: up to 51 attempts 2 microseconds apart.
#include "runtime/vmfile.h"

#include "runtime/print.h"
#include "runtime/ticks.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {
constexpr int ATTEMPTS = 51;
void pause_2us()
{
    timespec t{0, 2000};
    nanosleep(&t, nullptr);
}
} // namespace

i32 VmUmsFileRead(i32 fd, u32 length, void *buffer)
{
    int err = 0;
    ssize_t r = -1;
    for (int attempt = 1; attempt <= ATTEMPTS; attempt++) {
        r = read(fd, buffer, length);
        if (r >= 0)
            return static_cast<i32>(r);
        err = errno;
        if (attempt < ATTEMPTS)
            pause_2us();
    }
    mt_printf("%06ld] [%d] VmUmsFileRead Error[%d][%d]\r\n", static_cast<long>(timer_ticks()), fd, err,
              static_cast<int>(r));
    return static_cast<i32>(r);
}
