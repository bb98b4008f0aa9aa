// The older build has no page variables or posts of its own: no DSP
// versions and no LLDP or link settings; those names are plain settings.
#include "web/callbacks.h"

bool web_subst_own(const char *, char *, size_t)
{
    return false;
}

void web_redirect_own(const char *, const char *) {}

bool web_post_own(const char *, const char *)
{
    return false;
}
