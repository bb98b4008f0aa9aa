// The console's "ud" command: where the DSP's trace goes and which
// channels trace.
#include "console/cmds.h"
#include "console/udtrace_impl.h"

#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "control/startup.h"
#include "runtime/netif.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {

const char kExampleMac[] = "02005e102030";

void udtrace_help()
{
    mt_printf("   ud set ip [ip address] [mac address] : set ud trace option using ip\r\n");
    mt_printf("                                          [ip  address] (ex. 192.168.123.254)\r\n");
    mt_printf("                                          [mac address] (ex. %s)\r\n", kExampleMac);
    mt_printf("   ud set mac [mac address] : set ud trace option using mac\r\n");
    mt_printf("                              [mac address] (ex. %s)\r\n\r\n", kExampleMac);
    mt_printf("   ud en x                  : enable ud trace for channel x\r\n");
    mt_printf("                              (x: 0 ~ 8, to enable ud trace for all channel, set x to 8)\r\n");
    mt_printf("   ud dis x                 : disable ud trace for channel x\r\n");
    mt_printf("                              (x: 0 ~ 8, to disable ud trace for all channel, set x to 8)\r\n\r\n");
    mt_printf("   ud spu en x              : enable spu trace for channel x\r\n");
    mt_printf("                              (x: 0 ~ 8, to enable spu trace for all channel, set x to 8)\r\n");
    mt_printf("   ud spu dis x             : disable spu trace for channel x\r\n");
    mt_printf("                              (x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n");
}

void udtrace_set_help()
{
    mt_printf("   > use \"ud set ip [ip address] [mac address]\" or \"ud set mac [mac address]\"\r\n");
    mt_printf("     ud set mac [mac address]             : set ud trace option using mac\r\n");
    mt_printf("                                            [mac address] (ex. %s)\r\n", kExampleMac);
    mt_printf("     ud set ip [ip address] [mac address] : set ud trace option using ip\r\n");
    mt_printf("                                            [ip  address] (ex. 192.168.123.254)\r\n");
    mt_printf("                                            [mac address] (ex. %s)\r\n", kExampleMac);
}

// Channel word "0".."8", or -1.
int channel_of(const char *w) { return w[0] >= '0' && w[0] <= '8' && w[1] == '\0' ? w[0] - '0' : -1; }

} // namespace

void mnt_ud_trace(par_args *block)
{
    const char *op = block->word[1];
    if (block->count < 2 || (std::strcmp(op, "set") && std::strcmp(op, "en") && std::strcmp(op, "dis") &&
                             std::strcmp(op, "spu"))) {
        udtrace_help();
        return;
    }
    if (std::strcmp(op, "set") == 0) {
        u8 mac[7];
        if (block->count == 5 && std::strcmp(block->word[2], "ip") == 0) {
            g_ud_dir = 0;
            u32 host = 0;
            if (!ipv4_inet_atoh(block->word[3], &host) || host == 0) {
                mt_printf("   check ip address value!\r\n");
                return;
            }
            if (ud_get_macaddress(block->word[4], mac) != 0)
                return;
            if (!check_netmask_with_dstip(htonl(host), mac))
                return;
            mt_printf("   set ip & mac address to %s & %s for ud trace\r\n", block->word[3], block->word[4]);
            set_command_for_ud_trace(htonl(host), mac);
        } else if (block->count == 4 && std::strcmp(block->word[2], "mac") == 0) {
            g_ud_dir = 1;
            if (ud_get_macaddress(block->word[3], mac) != 0)
                return;
            mt_printf("   set mac address to %s for ud trace\r\n", block->word[3]);
            set_command_for_ud_trace(0, mac);
        } else {
            udtrace_set_help();
        }
        return;
    }
    if (std::strcmp(op, "spu") != 0) {
        const bool en = std::strcmp(op, "en") == 0;
        const char *what = en ? "en" : "dis";
        const char *verb = en ? "enable" : "disable";
        char usage[96], caret[96];
        std::snprintf(usage, sizeof usage, "   ud %s x : (x: 0 ~ 8, to %s ud trace for all channel, set x to 8)\r\n",
                      what, verb);
        std::snprintf(caret, sizeof caret, "   ud %s ^x : (x: 0 ~ 8, to %s ud trace for all channel, set x to 8)\r\n",
                      what, verb);
        ud_port_step(block, en, usage, caret);
        return;
    }
    if (block->count != 4) {
        mt_printf("   ud spu en x  : enable spu trace for channel x\r\n");
        mt_printf("                  (x: 0 ~ 8, to enable spu trace for all channel, set x to 8)\r\n");
        mt_printf("   ud spu dis x : disable spu trace for channel x\r\n");
        mt_printf("                  (x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n");
        return;
    }
    const char *onoff = block->word[2];
    if (std::strcmp(onoff, "en") && std::strcmp(onoff, "dis")) {
        mt_printf("   ud spu ^en x  : enable spu trace for channel x\r\n");
        mt_printf("                   (x: 0 ~ 8, to enable spu trace for all channel, set x to 8)\r\n");
        mt_printf("   ud spu ^dis x : disable spu trace for channel x\r\n");
        mt_printf("                   (x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n");
        return;
    }
    int ch = channel_of(block->word[3]);
    if (ch < 0) {
        mt_printf("   ud spu en/dis ^x(x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n");
        return;
    }
    ud_set_spu_trace_port(ch, std::strcmp(onoff, "en") == 0 ? 1 : 0);
}
