// The packet stack as the fuzz targets drive it: queues, timers, common and
// send state, no threads; answers go to closed ports of the loopback
// interface. Returns the main application's receive handle.
#pragma once
#include "control/ptstack/ptstack.h"
#include "control/ptstack/ptlinks.h"

#include <cstring>
#include <sys/socket.h>

inline i32 fuzz_stack_setup()
{
    pt_set_local_ip(0x7F000001);
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    pt_set_local_mac(mac);
    ptMsgQInitialize();
    ptTmrInitialize();
    ptPktCmnInitialize();
    sem_init(&pt_links().tx_sema, 0, 1);
    ptPktTxInitRBuf();
    pt_links().tx_socket = pt_links().rx_socket = socket(AF_INET, SOCK_DGRAM, 0);
    pt_links().tx_mc_socket = pt_links().rx_mc_socket = socket(AF_INET, SOCK_DGRAM, 0);
    pt_links().rx_queues[APP_MAIN] = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
    return ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
}
