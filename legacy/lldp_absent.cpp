// The older build has no LLDP agent.
#include "lldp/lldp.h"

int LLDPService()
{
    return -1;
}
