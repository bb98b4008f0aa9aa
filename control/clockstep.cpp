// The step of the clock is kept as the software clock's offset.
#include "control/boardorders.h"

#include "runtime/bootenv.h"

void board_clock_stepped(i32 seconds)
{
    settimedifference(seconds);
}
