// The older build binds nothing of its own: it has no LLDP agent.
#include "apps/bind.h"

void vmboard_bind_own() {}
