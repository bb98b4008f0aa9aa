// The SPU trace switch of one port or, as port 8, of all. A file of its
// own, so that a build with other forms brings its own.
#include "channel/dsp/diag.h"

#include "channel/chanrec.h"
#include "runtime/print.h"

void ud_set_spu_trace_port(i32 port, u8 bits)
{
    const char *what = bits ? "enabled" : "disabled";
    if (port == 8) {
        for (u8 p = 0; p < ORZ_MAX_CHANNEL; p++) chan_set_spu_trace(p, (u8)((chan_spu_trace(p) & 0xF0) | bits));
        mt_printf("   spu trace for all port - %s\r\n", what);
    } else if (port >= 0 && port < 8) {
        chan_set_spu_trace(port, (u8)((chan_spu_trace(port) & 0xF0) | bits));
        mt_printf("   spu trace for port #%d - %s \r\n", port, what);
    }
}
