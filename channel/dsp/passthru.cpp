// Pre-built DSP commands and the device-level sender.
#include "channel/dsp/passthru.h"

#include <mutex>

#include "dsp/vdl.h"

namespace {

constexpr u32 kDevId = 0;

// A device command of 16 bytes: the 0x0111 receive-address command with
// the MAC address at command offset 10.
constexpr PassThruCmd mcast_entry(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f)
{
    PassThruCmd x{3, 16, 0xFFFF, 0, 16, {}};
    const u8 cmd[16] = {16, 0, 0, 0x06, 0x11, 0x01, 0, 0, 0, 0, a, b, c, d, e, f};
    for (u32 i = 0; i < sizeof cmd; i++) x.aucCmd[i] = cmd[i];
    return x;
}

// Entries are patched in place: one sender at a time.
std::mutex g_passThruLock;

} // namespace

namespace {
constexpr std::array<PassThruCmd, PASSTHRU_CMD_COUNT> table()
{
    std::array<PassThruCmd, PASSTHRU_CMD_COUNT> t{};
    t[PASSTHRU_LLDP_MCAST] = mcast_entry(0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E);
    return t;
}
} // namespace

std::array<PassThruCmd, PASSTHRU_CMD_COUNT> g_stPassThruCmds = table();

void Set_PassThru_Cmd_Device(u8 index)
{
    VDL_TRACE(4, 1, "Set_PassThru_Cmd_Device : type:%d **************\n", index);
    i32 r = VDL_ERR_INVALID_PARAM;
    if (index < PASSTHRU_CMD_COUNT) {
        std::lock_guard<std::mutex> g(g_passThruLock);
        PassThruCmd &e = g_stPassThruCmds[index];
        SGtlMsg m{e.usTypeFlags, e.usFifoSize, e.usChnlId, e.usReserved, e.uiFifoLen, e.aucCmd};
        r = VDL_PassThru(kDevId, 1, &m, nullptr, nullptr, nullptr);
    }
    if (r == 0 || r == VDL_REQ_PENDING)
        VDL_TRACE(4, 1, "Set_PassThru_Cmd_Device SUCCESS: type:%d **************\n", index);
    else
        VDL_TRACE(4, 7, "Set_PassThru_Cmd_Device Failed: type:%d **************\n", index);
}
