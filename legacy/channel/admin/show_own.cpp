// The older console's "show" has no free-memory page.
#include "channel/admin/monitor.h"

void rumo_show_own(const char *) {}
