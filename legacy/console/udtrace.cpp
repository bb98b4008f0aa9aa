// The older build's "ud" command: "ud set <0|1> <mac> [ip]", "ud en <x>",
// "ud dis <x>" and "ud spu <x> <0|1>", a caret under the first wrong word.
#include "console/cmds.h"
#include "console/udtrace_impl.h"

#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "control/startup.h"
#include "runtime/netif.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>

namespace {

// Each usage line stands alone so that one subcommand can print just its own, while the full help
// prints them together.
const char kEnUsage[] = "   ud en  [0-8] : 0~7, 8 for all\r\n";
const char kDisUsage[] = "   ud dis [0-8] : 0~7, 8 for all\r\n";
const char kSpuUsage[] = "   ud spu [0-8] [0|1] : 0~7, 8 for all, 0(dis):1(en)\r\n";

void usage()
{
    mt_printf("   ud set [0|1] dst_mac dst_ip : 0(ip)|1(mac), dst_mac(02005e102030), dst_ip(192.0.2.10)\r\n");
    mt_printf("%s", kEnUsage);
    mt_printf("%s", kDisUsage);
    mt_printf("%s", kSpuUsage);
}

// One character among first..last, or -1.
int one_of(const char *w, char first, char last)
{
    // Takes exactly one digit: with '0' to '8', "8" gives 8 and "10" gives -1. An empty word fails
    // the first test, so the character after its terminator is not read.
    return w[0] >= first && w[0] <= last && w[1] == '\0' ? w[0] - '0' : -1;
}

bool mac_of(const char *text, u8 mac[7])
{
    // Exactly twelve digits without separators, two for each of six bytes; "02:00:5e" style text
    // is refused.
    if (std::strlen(text) != 12)
        return false;
    for (int i = 0; i < 12; i++)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return ud_get_macaddress(text, mac) == 0;
}

void ud_set(par_args *block)
{
    const int mode = one_of(block->word[2], '0', '1');
    if (mode < 0) {
        mt_printf("   ud set ^[0|1] dst_mac dst_ip\r\n");
        return;
    }
    // Stored before the MAC and address are checked, so the new mode stays even when a later word
    // is refused.
    g_ud_dir = static_cast<u8>(mode);
    u8 mac[7];
    if (!mac_of(block->word[3], mac)) {
        mt_printf("   ud set [0|1] ^dst_mac dst_ip\r\n");
        return;
    }
    // The MAC alone suffices here: address 0 is passed and a fourth argument is not looked at.
    if (mode == 1) {
        set_command_for_ud_trace(0, mac);
        return;
    }
    u32 host = 0;
    if (!ipv4_inet_atoh(block->word[4], &host) || host == 0) {
        mt_printf("   ud set [0|1] dst_mac ^dst_ip\r\n");
        return;
    }
    // A refusal here ends the command without a caret line from this function.
    if (!check_netmask_with_dstip(htonl(host), mac))
        return;
    set_command_for_ud_trace(htonl(host), mac);
}

} // namespace

void mnt_ud_trace(par_args *block)
{
    // The second word picks the branch; one that matches no subcommand gets the full help.
    const char *op = block->count >= 2 ? block->word[1] : "";
    if (std::strcmp(op, "set") == 0) {
        ud_set(block);
    } else if (std::strcmp(op, "en") == 0) {
        ud_port_step(block, true, kEnUsage, "   ud en ^[0-8]\r\n");
    } else if (std::strcmp(op, "dis") == 0) {
        ud_port_step(block, false, kDisUsage, "   ud dis ^[0-8]\r\n");
    } else if (std::strcmp(op, "spu") == 0) {
        // Exactly four words, as in "ud spu 8 1"; a missing or extra one prints the usage instead
        // of a caret.
        if (block->count != 4) {
            mt_printf("%s", kSpuUsage);
            return;
        }
        const int ch = one_of(block->word[2], '0', '8');
        if (ch < 0) {
            mt_printf("   ud spu ^[0-8] [0|1]\r\n");
            return;
        }
        const int on = one_of(block->word[3], '0', '1');
        if (on < 0) {
            mt_printf("   ud spu [0-8] ^[0|1]\r\n");
            return;
        }
        ud_set_spu_trace_port(ch, static_cast<u8>(on));
    } else {
        usage();
    }
}
