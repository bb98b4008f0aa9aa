// Address information of packets: element lists of id, length, value.
#include "control/ptstack/ptstack.h"

#include <cstring>

int ptPktTxGetIEFieldIndex(const u8 *list, i32 length, u8 id)
{
    if (!list || length < 0)
        return -1;
    i32 off = 0;
    // Every element needs its id and length byte, and its value must fit.
    while (off + 2 <= length) {
        i32 len = list[off + 1];
        if (off + 2 + len > length)
            return -1;
        if (list[off] == id)
            return off;
        off += 2 + len;
    }
    return -1;
}

const u8 *ptPktTxGetIEFieldPtr(const u8 *list, i32 length, u8 id)
{
    int i = ptPktTxGetIEFieldIndex(list, length, id);
    return i < 0 ? nullptr : list + i;
}

u32 ptPktCmnMakeAddrInfo(u8 *buffer, u32 ipv4, u16 port)
{
    if (!buffer)
        return 0;
    buffer[0] = PT_AI_IPV4;
    buffer[1] = 4;
    std::memcpy(buffer + 2, &ipv4, 4); // host order, as the element says
    buffer[6] = PT_AI_PORT;
    buffer[7] = 2;
    std::memcpy(buffer + 8, &port, 2);
    return 10;
}

u32 ptPktTxMakeAddrInfoMC(u8 *buffer)
{
    return ptPktCmnMakeAddrInfo(buffer, PT_MC_GROUP, PT_MC_PORT);
}
