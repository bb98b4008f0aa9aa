// ARP resolution with the board's own address as the sender, in every
// mode (XARP_ASK_OWN puts even a request for the own address on the wire).
#include "runtime/rawframe.h"

int gethwaddress(u32 interface, const sockaddr_in *target, u8 *mac, u32 mode, u32 timeout_ms)
{
    return gethwaddressbysrc(interface, target, 0, mac, mode, timeout_ms);
}
