// The older program's SPU trace switch: one port at a time, no form for all.
#include "channel/dsp/diag.h"

#include "channel/chanrec.h"
#include "runtime/print.h"

void ud_set_spu_trace_port(i32 port, u8 bits)
{
    if (port < 0 || port >= ORZ_MAX_CHANNEL)
        return;
    chan_set_spu_trace(port, static_cast<u8>((chan_spu_trace(port) & 0xF0) | (bits & 0x0F)));
    mt_printf(" %s - spu trace for port[%d]\r\n", bits ? "enable" : "disable", port);
}
