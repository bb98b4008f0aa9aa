// The "ud" command of both builds (console/udtrace.cpp): its words and the
// steps they share; each build's grammar (console/udtrace_own.cpp) gives
// its texts and its "ud set".
#pragma once
#include "board/types.h"
#include "runtime/args.h"

// "ud spu": word count 4, one word says on or off, the other names the
// channel; the first wrong one of the two, in word order, gets its caret.
struct UdSpuGrammar {
    const char *const *usage;         // lines printed for another word count
    int on_word;                      // 2 or 3; the channel is the other one
    const char *off_on[2];            // the on/off word's two forms
    const char *const *on_caret;      // lines for a wrong on/off word
    const char *const *channel_caret; // lines for a wrong channel
};

struct UdGrammar {
    const char *const *help;         // lines for a missing or unknown word
    const char *en_usage, *en_caret;  // "ud en x", printed as they stand
    const char *dis_usage, *dis_caret;
    void (*set)(const par_args *block);
    UdSpuGrammar spu;
};

// The program's grammar (its own file).
extern const UdGrammar kUdGrammar;

// Prints each line of a null-ended list with a print of its own.
void ud_lines(const char *const *lines);
// The value of a word of one digit "0".."last", or -1.
int ud_digit(const char *w, char last);
// The IPv4 address of a word into *host: false for a malformed one or 0.0.0.0.
bool ud_host_of(const char *w, u32 *host);
// Sends the DSP's trace to mac by way of host (0: to the MAC alone, else
// only within the netmask); announce (nullptr: none) is printed with its
// two words just before.
void ud_trace_target(u32 host, u8 *mac, const char *announce, const char *a, const char *b);
