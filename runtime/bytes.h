// Big- and little-endian fields of the byte layouts, read and written byte
// by byte so that neither the host's order nor alignment count.
#pragma once
#include "board/types.h"

inline u16 be16(const u8 *p) { return u16(p[0] << 8 | p[1]); }
inline u32 be32(const u8 *p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

inline void put_be16(u8 *p, u16 v)
{
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}

inline void put_be32(u8 *p, u32 v)
{
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// Little-endian fields (the DSP's commands and answers, the driver's
// private requests, WAV headers).
inline u16 le16(const u8 *p) { return u16(p[0] | p[1] << 8); }
inline u32 le32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

inline void put_le16(u8 *p, u16 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

inline void put_le32(u8 *p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}
