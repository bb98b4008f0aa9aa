// Highest prompt number that the whole-set listing looks for. A file of its
// own, so that a build with a smaller bound brings its own.
#include "prompts/compose.h"

const u16 ppt_play_all_last = 999;
