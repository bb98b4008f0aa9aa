// The console's "show": configuration, greeting and message lists, and
// the program's own pages.
#include "channel/admin/monitor.h"

#include <cstring>

void rumo_show_params(const char *item)
{
    if (!item)
        return;
    if (std::strcmp(item, "c") == 0)
        DisplayConfigParam();
    else if (std::strcmp(item, "s") == 0)
        DisplaySystemGreetingList();
    else if (std::strcmp(item, "u") == 0)
        DisplayUserMessageList();
    else
        rumo_show_own(item);
}
