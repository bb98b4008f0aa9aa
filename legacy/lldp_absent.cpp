// The older build has no LLDP agent: its switches stay 0, the LLDP page
// variables are empty and the console's "lldp" does nothing.
#include "lldp/lldp.h"
#include "lldp/views.h"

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

void mnt_lldp_process(int, char **) {}
