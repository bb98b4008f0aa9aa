// The main program routes every play-prompt order as it comes.
#include "prompts/compose.h"

u8 *ppt_order_own(PptOrder *, u8 *order, std::vector<u8> *) { return order; }
