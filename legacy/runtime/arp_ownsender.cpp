// Another station answering for the board's own address is only reported;
// the wait goes on for the station asked for.
#include "runtime/rawframe_step.h"

#include <cstdio>

bool xarp_ownSender(u32 own_ip, bool, bool)
{
    if (own_ip != 0) {
        std::fputs("\n\r**** somebody use my ip address! ****\n\r", stdout);
        std::fflush(stdout);
    }
    return false;
}
