// The older build sets the system clock alone: no offset is kept.
#include "control/boardorders.h"

#include <sys/time.h>

void set_board_clock(time_t now)
{
    struct timeval tv {};
    tv.tv_sec = now;
    settimeofday(&tv, nullptr);
}
