// The older build has no link settings and no LLDP agent on its pages:
// those names are page variables like any other, and a redirect only
// names the next page.
#include "web/linkvars.h"

#include "runtime/print.h"

int web_link_get(const char *, char *, size_t)
{
    return 0;
}

int web_link_post(const char *, const char *)
{
    return 0;
}

int mnt_ConfigSetParam(const char *name, const char *value)
{
    mt_printf("mnt_ConfigSetParam : %s (%s) \r\n", name, value);
    return 0;
}
