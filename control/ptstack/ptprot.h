// Start and stop of the packet stack, its identity and its thread helpers.
#pragma once
#include "control/ptstack/ptcmn.h"

// The board's address (host order) and MAC, taken from the application at
// the stack's start, before its threads run (a test bench sets them too).
u32 pt_local_ip();
const u8 *pt_local_mac();
void pt_set_local_ip(u32 ip);
void pt_set_local_mac(const u8 *mac);

// ---- stack start and stop ----
int ptKTSProtInitialize(u32 flags);
int ptKTSProtTerminate();
int ptKTSProtGetLastError();
int ptKTSProtSetKESTAddr(u32 addr, u32 mask);
int ptKTSProtSetSystemAddr(u32 addr, u32 mask);
int ptSetInitArgFlags(u32 flags);
// Starts a stack thread (256 KiB stack) and waits up to 10 ms until it runs.
int pt_start_thread(pthread_t *tid, const char *name, void *(*fn)(void *), void *arg, u8 *active);
// After a stack thread was told to end: waits up to 50 ms for it to clear
// its flag and joins it then; false while it still runs.
bool pt_join_thread(pthread_t tid, const u8 *active);
// Thread flags written by one thread and polled by another.
inline void pt_flag_set(u8 *flag, u8 v) { __atomic_store_n(flag, v, __ATOMIC_RELEASE); }
inline u8 pt_flag(const u8 *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
// Socket address of an IPv4 address and port in host order.
inline sockaddr_in pt_sockaddr(u32 ip, u16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}
// Port a socket is bound to, as it stands in the socket address (network
// order); 0xFFFF without one.
inline u16 pt_sock_port(int s)
{
    sockaddr_in a;
    socklen_t l = sizeof a;
    if (s < 0 || getsockname(s, (sockaddr *)&a, &l) != 0)
        return 0xFFFF;
    return a.sin_port;
}
