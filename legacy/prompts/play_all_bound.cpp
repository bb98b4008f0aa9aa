// The older program's whole-set listing stops at prompt 354.
#include "prompts/compose.h"

const u16 ppt_play_all_last = 354;
