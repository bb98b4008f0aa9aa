// The step of the clock is kept as the software clock's offset.
#include "control/boardorders.h"

#include <sys/time.h>

#include "runtime/bootenv.h"

void set_board_clock(time_t now)
{
    struct timeval before {};
    gettimeofday(&before, nullptr);
    struct timeval tv {};
    tv.tv_sec = now;
    settimeofday(&tv, nullptr);
    settimedifference(static_cast<i32>(now - before.tv_sec));
}
