/*
 * Builds the 256-entry table at compile time, one entry per byte value, so that EccCrc16 needs one
 * lookup per byte instead of eight shifts.
 */
#include "runtime/crc16.h"

namespace {
constexpr std::array<u16, 256> make_table()
{
    std::array<u16, 256> t{};
    for (u32 i = 0; i < 256; i++) {
        u16 r = static_cast<u16>(i);
        for (int b = 0; b < 8; b++)
            r = (r & 1) ? static_cast<u16>((r >> 1) ^ 0x8408) : static_cast<u16>(r >> 1);
        t[i] = r;
    }
    return t;
}
} // namespace

constexpr std::array<u16, 256> awEccCrc16Table = make_table();

// Data in pieces works when each call's result is the next call's initial.
u16 EccCrc16(u16 initial, const u8 *data, u32 length)
{
    u16 reg = initial;
    for (u32 i = 0; i < length; i++)
        reg = static_cast<u16>((reg >> 8) ^ awEccCrc16Table[(reg ^ data[i]) & 0xFF]);
    return reg;
}
