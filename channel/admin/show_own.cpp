// The main console's "show f": free memory.
#include "channel/admin/monitor.h"
#include "channel/admin/storage.h"

#include <cstring>

void rumo_show_own(const char *item)
{
    if (std::strcmp(item, "f") == 0)
        display_current_memory();
}
