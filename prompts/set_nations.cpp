// Which prompt sets speak by their nation's rules, and the nation a set
// keeps when its prompt.ver names none. A file of its own, so that a build
// with other rules brings its own.
#include "prompts/compose.h"

bool ppt_set_has_nation(u8 set) { return set >= 1 && set <= 6; }

u8 ppt_unmatched_nation(u8, u8) { return 255; }
