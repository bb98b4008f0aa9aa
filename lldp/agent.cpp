// LLDP agent start.
#include "lldp/lldp.h"

#include <cstring>

u8 g_ucLLDPEnable;
u8 g_ucLLDPMEDEnable;

int LLDPService()
{
    // The agent is not part of this build yet: nothing is advertised.
    return -1;
}

int get_lldp_http_value(char *out, const char *name)
{
    (void)name;
    memset(out, 0, 128);
    return 0;
}
