// Trace lines of the mail path: printed while trace switch t1 is on, each
// starting with the main loop's tick count.
#pragma once
#include "runtime/trace.h"
#include "control/mainloop.h"
#include "runtime/print.h"

#define SMTP_T1(...)                     \
    do {                                 \
        if (tr1_Flag)                    \
            mt_printf(__VA_ARGS__);      \
    } while (0)

inline long smtp_ticks()
{
    return static_cast<long>(vm_timer_ticks);
}
