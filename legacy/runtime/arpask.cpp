// The older build's ARP resolution knows the modes send, wait and strict
// wait: a request for the board's own address is always answered from its
// own MAC, and a request with none of the three modes is refused.
#include "runtime/rawframe.h"

int gethwaddress(u32 interface, const sockaddr_in *target, u8 *mac, u32 mode, u32 timeout_ms)
{
    return gethwaddressbysrc(interface, target, 0, mac, mode & (XARP_SEND | XARP_WAIT | XARP_WAIT_STRICT),
                             timeout_ms);
}
