// The older build's "ud" grammar: "ud set <0|1> <mac> [ip]", "ud en <x>",
// "ud dis <x>" and "ud spu <x> <0|1>", a caret under the first wrong word.
#include "console/cmds.h"
#include "console/udtrace_impl.h"

#include "channel/dsp/conn.h"
#include "runtime/print.h"

#include <cctype>
#include <cstring>

namespace {

#define UD_EN_USAGE "   ud en  [0-8] : 0~7, 8 for all\r\n"
#define UD_DIS_USAGE "   ud dis [0-8] : 0~7, 8 for all\r\n"
#define UD_SPU_USAGE "   ud spu [0-8] [0|1] : 0~7, 8 for all, 0(dis):1(en)\r\n"

const char *const kHelp[] = {
    "   ud set [0|1] dst_mac dst_ip : 0(ip)|1(mac), dst_mac(02005e102030), dst_ip(192.0.2.10)\r\n",
    UD_EN_USAGE,
    UD_DIS_USAGE,
    UD_SPU_USAGE,
    nullptr,
};
const char *const kSpuUsage[] = {UD_SPU_USAGE, nullptr};
const char *const kSpuChannelCaret[] = {"   ud spu ^[0-8] [0|1]\r\n", nullptr};
const char *const kSpuOnCaret[] = {"   ud spu [0-8] ^[0|1]\r\n", nullptr};

// Twelve hex digits, as the older build takes a MAC.
bool mac_of(const char *text, u8 mac[7])
{
    if (std::strlen(text) != 12)
        return false;
    for (int i = 0; i < 12; i++)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return ud_get_macaddress(text, mac) == 0;
}

// The mode (0: by way of the IP address, 1: the MAC alone), the MAC, then
// the address the mode 0 takes.
void ud_set(const par_args *block)
{
    const int mode = ud_digit(block->word[2], '1');
    if (mode < 0) {
        mt_printf("   ud set ^[0|1] dst_mac dst_ip\r\n");
        return;
    }
    set_ud_trace_dir(static_cast<u8>(mode));
    u8 mac[7];
    u32 host = 0;
    if (!mac_of(block->word[3], mac))
        mt_printf("   ud set [0|1] ^dst_mac dst_ip\r\n");
    else if (mode == 0 && !ud_host_of(block->word[4], &host))
        mt_printf("   ud set [0|1] dst_mac ^dst_ip\r\n");
    else
        ud_trace_target(host, mac, nullptr, nullptr, nullptr);
}

} // namespace

const UdGrammar kUdGrammar = {
    kHelp,
    UD_EN_USAGE,
    "   ud en ^[0-8]\r\n",
    UD_DIS_USAGE,
    "   ud dis ^[0-8]\r\n",
    ud_set,
    {kSpuUsage, 3, {"0", "1"}, kSpuOnCaret, kSpuChannelCaret},
};
