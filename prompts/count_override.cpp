/*
 * Holds the one shared override word, which starts switched off.
 */
#include "prompts/count_override.h"

relaxed<u32> msg_flag{0};
