// The older console's "show": configuration, greeting and message lists;
// it has no free-memory page. Compared over two bytes, so one letter exactly.
#include "channel/admin/monitor.h"

#include <cstring>

void rumo_show_params(const char *item)
{
    if (!item)
        return;
    if (std::strncmp(item, "c", 2) == 0)
        DisplayConfigParam();
    else if (std::strncmp(item, "s", 2) == 0)
        DisplaySystemGreetingList();
    else if (std::strncmp(item, "u", 2) == 0)
        DisplayUserMessageList();
}
