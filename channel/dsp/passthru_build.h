// Compile-time builders of pre-built DSP command entries, shared by the
// command tables.
#pragma once
#include <initializer_list>

#include "channel/dsp/passthru.h"

namespace passthru_build {

constexpr u16 kConn = 0;
constexpr u16 kDev = 0xFFFF;

// An entry: header words, the command head, the parameter words from
// command offset 6 and, where a command carries bytes (addresses), those
// bytes in memory order from command offset at.
constexpr PassThruEntry E(u16 size, u32 len, u16 chnl, u8 cmdLen, u8 type, u8 cls, u16 fc,
                          std::initializer_list<u16> words, u32 at = 0, std::initializer_list<u8> bytes = {})
{
    PassThruEntry e{};
    e.b[0] = 3;
    e.b[2] = (u8)size;
    e.b[3] = (u8)(size >> 8);
    e.b[4] = (u8)chnl;
    e.b[5] = (u8)(chnl >> 8);
    e.b[8] = (u8)len;
    e.b[9] = (u8)(len >> 8);
    e.b[PT_CMD + 0] = cmdLen;
    e.b[PT_CMD + 2] = type;
    e.b[PT_CMD + 3] = cls;
    e.b[PT_CMD + 4] = (u8)fc;
    e.b[PT_CMD + 5] = (u8)(fc >> 8);
    u32 off = PT_CMD + 6;
    for (u16 w : words) {
        e.b[off++] = (u8)w;
        e.b[off++] = (u8)(w >> 8);
    }
    off = PT_CMD + at;
    for (u8 b : bytes) e.b[off++] = b;
    return e;
}

// Channel-level command of class 2, type 0, 10 bytes, one parameter word.
constexpr PassThruEntry C10(u16 fc, u16 p) { return E(12, 12, kConn, 10, 0, 0x02, fc, {0, p}); }
// Trace command on a connection (class 0xC2, type 116).
constexpr PassThruEntry T(u16 fc, u16 on, u32 len = 12) { return E(12, len, kConn, 10, 116, 0xC2, fc, {0, on}); }
// Trace command to the device, with a 16-byte FIFO.
constexpr PassThruEntry TD(u16 fc, u16 on) { return E(16, 12, kDev, 10, 116, 0xC2, fc, {0, on}); }
// Multicast filter of the device (0x0111, action 0) for a MAC.
constexpr PassThruEntry MC(u8 m3, u8 m4, u8 m5, u8 m0 = 0x01, u8 m1 = 0x00, u8 m2 = 0x5E)
{
    return E(16, 16, kDev, 16, 0, 0x06, 0x0111, {0, 0}, 10, {m0, m1, m2, m3, m4, m5});
}
constexpr PassThruEntry kRule = E(36, 36, kDev, 34, 0, 0x06, 0x0706,
                                  {0, 0x0901, 0x0001, 0x0002, 0x0000, 0xFFFF, 0x0000, 0x1770, 0x0000, 0x9C40,
                                   0x0001, 0x0005, 0x0001, 0x0000});
constexpr PassThruEntry kNif = E(16, 16, kDev, 14, 0, 0x06, 0x0701, {0, 1, 0, 0});

} // namespace passthru_build
