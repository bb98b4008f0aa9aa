// Entry point of the older build: the main build's start-up and loop, with
// the variants of its own linked in first.
#include "channel/channel.h"
#include "console/console.h"
#include "control/mainloop.h"
#include "prompts/prompts.h"

int main()
{
    g_prompt_play_trace = orz_prompt_play_trace;
    ppt_german_trace_switch = &tr5_Flag;
    ppt_msg_flag_source = &msg_flag;
    return vmboard_main();
}
