// Asked for its own address, the board takes a reply from another station
// that sends it from its own MAC: that station holds the address.
#include "runtime/rawframe_step.h"

bool xarp_ownSender(u32, bool asked_own, bool mac_is_source)
{
    return asked_own && mac_is_source;
}
