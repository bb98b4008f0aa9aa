// The console's "ud" command: where the DSP's trace goes and which
// channels trace, in the words of each build's grammar.
#include "console/cmds.h"
#include "console/udtrace_impl.h"

#include "channel/dsp/diag.h"
#include "control/startup.h"
#include "runtime/netif.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

// "ud en x" (en) or "ud dis x": with a word count other than 3 the usage
// line, with x not one of "0".."8" the caret line.
void port_step(const par_args *block, bool en, const char *usage, const char *caret)
{
    if (block->count != 3) {
        mt_printf("%s", usage);
        return;
    }
    const int ch = ud_digit(block->word[2], '8');
    if (ch < 0) {
        mt_printf("%s", caret);
        return;
    }
    ud_set_trace_port(ch, en ? 1 : 0);
}

void spu_step(const par_args *block, const UdSpuGrammar &g)
{
    if (block->count != 4) {
        ud_lines(g.usage);
        return;
    }
    const char *onoff = block->word[g.on_word];
    const int on = std::strcmp(onoff, g.off_on[1]) == 0 ? 1 : std::strcmp(onoff, g.off_on[0]) == 0 ? 0 : -1;
    const int ch = ud_digit(block->word[5 - g.on_word], '8');
    const bool on_first = g.on_word == 2;
    if (on < 0 && (on_first || ch >= 0)) {
        ud_lines(g.on_caret);
    } else if (ch < 0) {
        ud_lines(g.channel_caret);
    } else {
        ud_set_spu_trace_port(ch, static_cast<u8>(on));
    }
}

} // namespace

void ud_lines(const char *const *lines)
{
    for (; *lines; lines++)
        mt_printf("%s", *lines);
}

int ud_digit(const char *w, char last) { return w[0] >= '0' && w[0] <= last && w[1] == '\0' ? w[0] - '0' : -1; }

bool ud_host_of(const char *w, u32 *host)
{
    *host = 0;
    return ipv4_inet_atoh(w, host) && *host != 0;
}

void ud_trace_target(u32 host, u8 *mac, const char *announce, const char *a, const char *b)
{
    if (host && !check_netmask_with_dstip(htonl(host), mac))
        return;
    if (announce)
        mt_printf(announce, a, b);
    set_command_for_ud_trace(htonl(host), mac);
}

void mnt_ud_trace(par_args *block)
{
    const UdGrammar &g = kUdGrammar;
    const char *op = block->count >= 2 ? block->word[1] : "";
    if (std::strcmp(op, "set") == 0)
        g.set(block);
    else if (std::strcmp(op, "en") == 0)
        port_step(block, true, g.en_usage, g.en_caret);
    else if (std::strcmp(op, "dis") == 0)
        port_step(block, false, g.dis_usage, g.dis_caret);
    else if (std::strcmp(op, "spu") == 0)
        spu_step(block, g.spu);
    else
        ud_lines(g.help);
}
