// LLDP agent start.
#include "lldp/lldp.h"

int LLDPService()
{
    // The agent is not part of this build yet: nothing is advertised.
    return -1;
}
