// Reads of a message being mailed: a failed read is tried again after a
// pause, as many attempts as the program's profile gives.
#include "runtime/vmfile.h"

#include "runtime/print.h"
#include "runtime/ticks.h"
#include "vmb_profile.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {
constexpr int kAttempts = VMB_PROFILE_UMS_READ_ATTEMPTS;
// Each attempt seeks on from where the file stands, and a failed one is
// printed.
constexpr bool kEachAttempt = VMB_PROFILE_UMS_READ_EACH;

void pause_after_failure()
{
    timespec t{0, VMB_PROFILE_UMS_READ_PAUSE_NS};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
} // namespace

i32 VmUmsFileRead(i32 fd, u32 length, void *buffer)
{
    for (int attempt = 1;; attempt++) {
        if (kEachAttempt)
            VmFileSeek(fd, 0, SEEK_CUR);
        const ssize_t r = read(fd, buffer, length);
        if (r >= 0)
            return static_cast<i32>(r);
        const int err = errno;
        if (kEachAttempt)
            mt_printf("%06ld] [%d] Error[%d][%d]\r\n", static_cast<long>(timer_ticks()), fd, err,
                      static_cast<int>(r));
        if (attempt == kAttempts) {
            mt_printf("%06ld] [%d] VmUmsFileRead Error[%d][%d]\r\n", static_cast<long>(timer_ticks()), fd, err,
                      static_cast<int>(r));
            return static_cast<i32>(r);
        }
        pause_after_failure();
    }
}
