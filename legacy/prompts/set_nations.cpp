// The older program speaks only sets 1 to 3 by their nation's rules; a set
// 4 to 6 whose prompt.ver names no nation keeps the nation it had.
#include "prompts/compose.h"

bool ppt_set_has_nation(u8 set) { return set >= 1 && set <= 3; }

u8 ppt_unmatched_nation(u8 set, u8 before) { return set <= 3 ? 255 : before; }
