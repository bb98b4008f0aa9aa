// The main build's "ud" grammar: "ud set ip <ip> <mac>", "ud set mac <mac>",
// "ud en|dis <x>" and "ud spu en|dis <x>", each with its usage lines.
#include "console/cmds.h"
#include "console/udtrace_impl.h"

#include "channel/dsp/conn.h"
#include "runtime/print.h"

#include <cstring>

namespace {

// A macro and not a constant, so that it joins the string literals around it at compile time.
#define UD_EXAMPLE_MAC "02005e102030"

// ud_lines() prints up to the null pointer, so each of these lists must keep its closing nullptr
// or the loop would run past the array.
const char *const kHelp[] = {
    "   ud set ip [ip address] [mac address] : set ud trace option using ip\r\n",
    "                                          [ip  address] (ex. 192.168.123.254)\r\n",
    "                                          [mac address] (ex. " UD_EXAMPLE_MAC ")\r\n",
    "   ud set mac [mac address] : set ud trace option using mac\r\n",
    "                              [mac address] (ex. " UD_EXAMPLE_MAC ")\r\n\r\n",
    "   ud en x                  : enable ud trace for channel x\r\n",
    "                              (x: 0 ~ 8, to enable ud trace for all channel, set x to 8)\r\n",
    "   ud dis x                 : disable ud trace for channel x\r\n",
    "                              (x: 0 ~ 8, to disable ud trace for all channel, set x to 8)\r\n\r\n",
    "   ud spu en x              : enable spu trace for channel x\r\n",
    "                              (x: 0 ~ 8, to enable spu trace for all channel, set x to 8)\r\n",
    "   ud spu dis x             : disable spu trace for channel x\r\n",
    "                              (x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n",
    nullptr,
};

// Shown by ud_set() when the word count or the word after "set" fits neither form.
const char *const kSetHelp[] = {
    "   > use \"ud set ip [ip address] [mac address]\" or \"ud set mac [mac address]\"\r\n",
    "     ud set mac [mac address]             : set ud trace option using mac\r\n",
    "                                            [mac address] (ex. " UD_EXAMPLE_MAC ")\r\n",
    "     ud set ip [ip address] [mac address] : set ud trace option using ip\r\n",
    "                                            [ip  address] (ex. 192.168.123.254)\r\n",
    "                                            [mac address] (ex. " UD_EXAMPLE_MAC ")\r\n",
    nullptr,
};

// Shown when "ud spu" does not come with exactly four words.
const char *const kSpuUsage[] = {
    "   ud spu en x  : enable spu trace for channel x\r\n",
    "                  (x: 0 ~ 8, to enable spu trace for all channel, set x to 8)\r\n",
    "   ud spu dis x : disable spu trace for channel x\r\n",
    "                  (x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n",
    nullptr,
};

// The caret marks the on/off word. That word comes first in this grammar, so when both words are
// wrong this list is printed and not the channel's.
const char *const kSpuOnCaret[] = {
    "   ud spu ^en x  : enable spu trace for channel x\r\n",
    "                   (x: 0 ~ 8, to enable spu trace for all channel, set x to 8)\r\n",
    "   ud spu ^dis x : disable spu trace for channel x\r\n",
    "                   (x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n",
    nullptr,
};

// Shown when the on/off word is right but the channel is not a single digit from 0 to 8.
const char *const kSpuChannelCaret[] = {
    "   ud spu en/dis ^x(x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n",
    nullptr,
};

// "ud set ip <ip> <mac>": the address checked before the MAC; "ud set mac
// <mac>"; any other form gets the set's usage.
void ud_set(const par_args *block)
{
    // how is compared only after the count has shown that the word is there; a bare "ud set" goes
    // straight to the usage.
    const char *how = block->word[2];
    u8 mac[7];
    if (block->count == 5 && std::strcmp(how, "ip") == 0) {
        set_ud_trace_dir(0);
        u32 host;
        if (!ud_host_of(block->word[3], &host))
            mt_printf("   check ip address value!\r\n");
        else if (ud_get_macaddress(block->word[4], mac) == 0)
            ud_trace_target(host, mac, "   set ip & mac address to %s & %s for ud trace\r\n", block->word[3],
                            block->word[4]);
    } else if (block->count == 4 && std::strcmp(how, "mac") == 0) {
        set_ud_trace_dir(1);
        // The MAC is used only when the parser returns 0. The host of 0 asks for no netmask check,
        // and the nullptr fills the second word, which this format with its single %s does not
        // read.
        if (ud_get_macaddress(block->word[3], mac) == 0)
            ud_trace_target(0, mac, "   set mac address to %s for ud trace\r\n", block->word[3], nullptr);
    } else {
        ud_lines(kSetHelp);
    }
}

} // namespace

// The values follow the order of UdGrammar's fields, usage before caret in each pair. In the spu
// part, on_word 2 leaves word 5 - 2 = 3 for the channel, and "dis" precedes "en" because index 1
// means on. The extern declaration in the header makes this const object visible to the shared
// code.
const UdGrammar kUdGrammar = {
    kHelp,
    "   ud en x : (x: 0 ~ 8, to enable ud trace for all channel, set x to 8)\r\n",
    "   ud en ^x : (x: 0 ~ 8, to enable ud trace for all channel, set x to 8)\r\n",
    "   ud dis x : (x: 0 ~ 8, to disable ud trace for all channel, set x to 8)\r\n",
    "   ud dis ^x : (x: 0 ~ 8, to disable ud trace for all channel, set x to 8)\r\n",
    ud_set,
    {kSpuUsage, 2, {"dis", "en"}, kSpuOnCaret, kSpuChannelCaret},
};
