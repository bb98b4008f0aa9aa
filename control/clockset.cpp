// The system clock set from the call server's time.
#include "control/boardorders.h"

#include "board/clock.h"

#include <sys/time.h>

void set_board_clock(time_t now)
{
    struct timeval before {};
    gettimeofday(&before, nullptr);
    board_set_wall_clock(now);
    board_clock_stepped(static_cast<i32>(now - before.tv_sec));
}
