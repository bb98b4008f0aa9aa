// The clock step is kept as the software clock's offset (rt_gettimeofday).
#include "runtime/bootenv.h"

#include <atomic>

int settimedifference(i32 seconds)
{
    std::atomic_ref<i32>(_time_diff).store(seconds, std::memory_order_relaxed);
    return 0;
}
