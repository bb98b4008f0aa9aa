// The main build's own page variables and posts: the DSP versions, the
// LLDP and LAN link settings, and the settings pages applied on redirect.
#include "web/callbacks.h"
#include "web/linkvars.h"

#include <cstdio>
#include <cstring>

#include "channel/dsp/query.h"

namespace {
void copy(char *out, size_t size, const char *text)
{
    snprintf(out, size, "%s", text);
}
} // namespace

bool web_subst_own(const char *name, char *v, size_t size)
{
    if (strcmp(name, "MSPVER") == 0) {
        copy(v, size, dsp_msp_code()[0] ? dsp_msp_code() : "N/A");
        return true;
    }
    if (strcmp(name, "SPUVER") == 0) {
        copy(v, size, dsp_spu_code()[0] ? dsp_spu_code() : "N/A");
        return true;
    }
    return web_link_get(name, v, size);
}

void web_redirect_own(const char *name, const char *value)
{
    if (name[0] == 'R')
        mnt_ConfigSetParam(name, value);
}

bool web_post_own(const char *name, const char *value)
{
    return web_link_post(name, value);
}
