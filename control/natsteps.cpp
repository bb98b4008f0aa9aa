/*
 * Runs NAT discovery toward the call server and tells the caller whether to hold back: 1 to wait,
 * 0 to go on, also when the client is disabled. A step looks at the client's state once and
 * returns, so a waiting caller has to call again; a finished run leaves its results in
 * reg_state().
 */
#include "control/natsteps.h"

#include "control/ptstack/natcli.h"
#include "control/ptstack/ptstack.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/startup.h"

#include <arpa/inet.h>

static void take_mapped()
{
    ptPktCmnGetSTUNCurMappedAddr(&reg_state().mapped_ip, &reg_state().mapped_port);
    reg_state().kest_in_nat = (u8)ptPktCmnCheckSTUNRepPeerNATEnv();
}

void stun_start_to_kest()
{
    if (ptPktCmnCheckSTUNEnabled() && ptPktCmnGetSTUNProcState() != STUN_ST_RUNNING)
        ptPktCmnStartSTUNProc(0, ntohl(kest_ip()), PT_SIG_PORT);
}

int stun_registration_step()
{
    if (!ptPktCmnCheckSTUNEnabled())
        return 0;
    switch (ptPktCmnGetSTUNProcState()) {
    case STUN_ST_IDLE:
        ptPktCmnStartSTUNProc(0, ntohl(kest_ip()), PT_SIG_PORT);
        return 1;
    case STUN_ST_RUNNING:
        return 1;
    case STUN_ST_DONE:
        take_mapped();
        return 0;
    // This attempt goes ahead with the old mapping cleared; the run started here can only serve a
    // later one.
    case STUN_ST_TIMEOUT:
        reg_state().mapped_ip = 0;
        reg_state().mapped_port = 0;
        ptPktCmnStartSTUNProc(0, ntohl(kest_ip()), PT_SIG_PORT);
        return 0;
    default:
        return 0;
    }
}

int stun_link_loss_step(bool first)
{
    if (!ptPktCmnCheckSTUNEnabled())
        return 0;
    if (first)
        stun_start_to_kest();
    switch (ptPktCmnGetSTUNProcState()) {
    case STUN_ST_DONE:
        take_mapped();
        return 0;
    case STUN_ST_RUNNING:
        return 1;
    // No new run here: the loss handling goes on with no mapped address.
    case STUN_ST_TIMEOUT:
        reg_state().mapped_ip = 0;
        reg_state().mapped_port = 0;
        return 0;
    default:
        return 0;
    }
}
