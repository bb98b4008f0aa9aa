// Trace lines of the mail path: printed while trace switch t1 is on, each
// starting with the main loop's tick count.
#pragma once
#include "runtime/trace.h"
#include "control/mainloop.h"
#include "runtime/print.h"

#define SMTP_T1(...)                     \
    do {                                 \
        if (trace_switch(TR_MAIL))                    \
            mt_printf(__VA_ARGS__);      \
    } while (0)

inline long smtp_ticks()
{
    return static_cast<long>(timer_ticks());
}
