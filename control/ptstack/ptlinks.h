// The packet stack's wiring: its sockets, queue ids and threads. One record,
// set up by the stack's start and stop (ptprot.cpp) and used by its receive
// and send paths (ptrx.cpp, pttx.cpp, ptrbuf.cpp, ptnat.cpp, ptparam.cpp);
// board control asks ptPktRxMCSocket() for the group socket. The start sets
// the sockets and queues before the threads run and the stop clears them
// after both have ended.
#pragma once
#include "control/ptstack/ptcmn.h"

#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>

struct PtLinks {
    i32 rx_queues[PT_MSGQ_OWNERS];
    i32 rx_socket = -1, rx_mc_socket = -1;
    u8 rx_active;                     // through pt_flag_set / pt_flag
    pthread_t rx_thread;
    timeval select_wait = {0, 30000};
    // Reliable packets refused for a full queue since start, and in the
    // present spell of it (receive thread).
    u32 rx_refused, rx_refused_spell;
    u16 tx_seq;                       // under tx_sema
    sem_t tx_sema;
    i32 tx_queues[PT_MSGQ_OWNERS];
    i32 tx_socket = -1, tx_mc_socket = -1;
    pthread_t tx_thread;
};

PtLinks &pt_links();
