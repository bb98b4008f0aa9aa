// LLDP values of the web pages.
#include "lldp/lldp.h"

#include <cstring>

int get_lldp_http_value(char *out, const char *name)
{
    // The agent's page values are not given by this build yet: empty.
    (void)name;
    memset(out, 0, 128);
    return 0;
}
