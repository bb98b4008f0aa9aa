// The clock step goes to the Ethernet driver, which keeps the time.
#include "runtime/bootenv.h"

#include "board/ethdrv.h"

int settimedifference(i32 seconds)
{
    int sock = board_ethdrv_open();
    if (sock < 0)
        return -1;
    u8 data[16] = {};
    const u32 v = u32(seconds);
    data[0] = u8(v >> 24);
    data[1] = u8(v >> 16);
    data[2] = u8(v >> 8);
    data[3] = u8(v);
    int rc = board_ethdrv_request(sock, "eth0", ETHDRV_TIME_DIFF, data);
    board_ethdrv_close(sock);
    return rc == 0 ? 0 : -2;
}
