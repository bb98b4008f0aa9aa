// The clock step is kept as the software clock's offset (rt_gettimeofday).
#include "runtime/bootenv.h"

#include <atomic>

int settimedifference(i32 seconds)
{
    rt_set_time_diff(seconds);
    return 0;
}
