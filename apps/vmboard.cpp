// Entry point of the main build.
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
