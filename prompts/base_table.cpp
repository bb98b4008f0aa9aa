// Base phrase table: the composer of each phrase code for the prompt sets
// whose nation has no family of its own (and the sets without a nation).
#include "prompts/compose.h"

ppt_composer ppt_base_route(u16 phrase, u16 nbytes, u8 nation)
{
    (void)nation;
    switch (phrase) {
    case 241:
        return nbytes == 0 ? orz_ppt_PLAY_ALL : orz_ppt_play_start;
    case 255:
        return orz_ppt_PLAY_ENTER_PWD;
    default:
        return orz_ppt_play_start;
    }
}
