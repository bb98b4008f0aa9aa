// A connect order without a destination MAC keeps the empty one: the
// relay finds the next hop itself.
#include "channel/voicepath.h"

void set_route_hwaddr(u8, u32, u8 *) {}
