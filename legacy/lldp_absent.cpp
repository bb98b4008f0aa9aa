// The older build has no LLDP agent: its switches stay 0 and the LLDP page
// variables are empty.
#include "lldp/lldp.h"

#include <cstring>

u8 g_ucLLDPEnable;
u8 g_ucLLDPMEDEnable;

int LLDPService()
{
    return -1;
}

int get_lldp_http_value(char *out, const char *)
{
    memset(out, 0, 128);
    return 0;
}
