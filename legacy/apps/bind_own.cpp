// The older build binds nothing of its own: it has no LLDP agent, and its
// record thread, not the main loop, stops a recording whose volume filled;
// its play start lists no German prompt names.
#include "apps/bind.h"

void vmboard_bind_own() {}
