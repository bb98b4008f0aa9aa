// Inside the agent: its thread, port discovery and stop, for the agent's
// own files and its tests.
#pragma once
#include <pthread.h>

#include "board/types.h"
#include "lldp/port.h"

// Only the interface of that name (at most 15 characters) takes part.
void lldp_only_interface(const char *name);

void *_lldpEvtThread(void *argument);
// Ports of every interface lldp_only_interface names; the number that matched.
int initializeLLDP();
// A port with its raw socket bound to the interface, or null.
lldp_port *socketInitializeLLDP(const char *name, u32 index);
void lldp_release_ports();
// One pass of the thread: waits for a frame or the tick deadline, reads
// at most one frame per port, and ticks every port once the deadline passed.
void lldp_run_pass(u64 *nextTick, int wakeFd);
// Ends a running agent thread and waits for it.
void lldp_stop_agent();
int get_sys_desc();
int get_sys_fqdn();
