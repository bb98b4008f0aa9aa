// "ud en x" and "ud dis x" of both builds' "ud" command: the DSP trace of
// channel x (8: every channel) on or off.
#include "console/udtrace_impl.h"

#include "channel/dsp/diag.h"
#include "runtime/print.h"

void ud_port_step(const par_args *block, bool en, const char *usage, const char *caret)
{
    if (block->count != 3) {
        mt_printf("%s", usage);
        return;
    }
    const char *w = block->word[2];
    if (w[0] < '0' || w[0] > '8' || w[1] != '\0') {
        mt_printf("%s", caret);
        return;
    }
    ud_set_trace_port(w[0] - '0', en ? 1 : 0);
}
