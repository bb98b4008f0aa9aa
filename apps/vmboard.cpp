// Entry point of the main build.
#include "channel/channel.h"
#include "control/mainloop.h"
#include "prompts/prompts.h"

int main()
{
    g_prompt_play_trace = orz_prompt_play_trace;
    return vmboard_main();
}
