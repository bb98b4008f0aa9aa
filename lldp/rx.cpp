// Receive side of a port: frames are not taken in yet.
#include "lldp/rx.h"

#include <cstdlib>

void rxInitializeLLDP(lldp_port *p)
{
    p->rx.rcvFrame = 0;
    p->rx.rxInfoAge = 0;
}

void rxStatemachineRun(lldp_port *p) { p->rx.rcvFrame = 0; }

void mibDeleteAll(lldp_port *p)
{
    for (lldp_msap *m = p->msap_cache; m;) {
        lldp_msap *next = m->next;
        destroy_tlv_list(&m->tlv_list);
        std::free(m->id);
        std::free(m);
        m = next;
    }
    p->msap_cache = nullptr;
    p->msap_count = 0;
}
