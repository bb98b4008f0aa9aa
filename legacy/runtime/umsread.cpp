// The older build's reads of a message being mailed: each attempt seeks
// on from where the file stands, and a failed one is printed and tried
// again 100 ms later, 101 attempts in all (about ten seconds).
#include "runtime/vmfile.h"

#include "runtime/print.h"
#include "runtime/ticks.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {
constexpr int kFailuresAllowed = 100;
void pause_100ms()
{
    timespec t{0, 100 * 1000 * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
} // namespace

i32 VmUmsFileRead(i32 fd, u32 length, void *buffer)
{
    for (int failures = 0;;) {
        VmFileSeek(fd, 0, SEEK_CUR);
        const ssize_t r = read(fd, buffer, length);
        if (r >= 0)
            return static_cast<i32>(r);
        const int err = errno;
        mt_printf("%06ld] [%d] Error[%d][%d]\r\n", static_cast<long>(timer_ticks()), fd, err, static_cast<int>(r));
        if (++failures > kFailuresAllowed) {
            mt_printf("%06ld] [%d] VmUmsFileRead Error[%d][%d]\r\n", static_cast<long>(timer_ticks()), fd, err,
                      static_cast<int>(r));
            return static_cast<i32>(r);
        }
        pause_100ms();
    }
}
