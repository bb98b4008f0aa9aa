/*
 * Packs the operation, address and length of a buffer request, shifting byte by byte so the result
 * is big-endian on any host.
 */
#include "board/ethdrv.h"

void ethdrv_encode_private(u8 out[9], u8 op, u32 address, u32 len)
{
    out[0] = op;
    // Address 0x0C400000 becomes the bytes 0C 40 00 00.
    out[1] = u8(address >> 24);
    out[2] = u8(address >> 16);
    out[3] = u8(address >> 8);
    out[4] = u8(address);
    out[5] = u8(len >> 24);
    out[6] = u8(len >> 16);
    out[7] = u8(len >> 8);
    out[8] = u8(len);
}
