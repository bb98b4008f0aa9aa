// DSP start-up and the short queries the board makes of the DSP (code
// version, PHY registers). A query is written straight to the DSP and
// waits at most 2 s; an answer that comes later finds nobody waiting.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "channel/dsp_hooks.h"
#include "channel/dsp_setup.h"
#include "channel/channel.h"
#include "control/devices.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "runtime/print.h"

namespace {

constexpr u32 kDevId = 0;
constexpr i32 kWaitMs = 2000;
constexpr u32 kAnswerMax = 256;

// One TDM bus: mode 1, one entry (bus 0, options 1, 7 and 13, value 32).
constexpr u8 kTdmSetup[24] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0x20, 0, 0, 1, 0, 0, 0, 0, 0, 0};
// Destination MAC the DSP puts on its packets by default.
constexpr u8 kDspDefaultDest[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};

bool ok(i32 r) { return r == 0 || r == -68012; }

// Index of the commands written past the request engine. The engine takes
// an answer that carries its supervisor channel's current index as its own,
// so these indexes keep 100 to 199 steps away from that index (and skip 0,
// which any waiting side would take).
std::mutex g_idxLock;
u8 g_msgIndex;

u8 next_index()
{
    std::lock_guard<std::mutex> g(g_idxLock);
    SDevice *d = DMGR_GetDevice(kDevId);
    const u32 cur = d ? d->stSupvChnl.ucSeqIdx : 1;
    const u32 step = 100 + g_msgIndex++ % 100;
    return (u8)((cur - 1 + step) % 255 + 1);
}

// Writes one device command straight to the DSP and waits up to 2 s for
// its answer. 0 answered (the answer command in answer), -1 no memory or
// no answer in time, -3 the transport refused it, -4 a command of the same
// index and function code is still waiting.
i32 dsp_query(u8 cls, u8 type, u16 fc, const u16 *params, u32 count, u8 *answer, u32 *answerLen)
{
    if (count > 24) return -4;
    u8 cmd[64] = {};
    const u8 idx = next_index();
    const u32 len = 8 + 2 * count;
    cmd[0] = (u8)len;
    cmd[1] = idx;
    cmd[2] = type;
    cmd[3] = cls;
    cmd[4] = (u8)fc;
    cmd[5] = (u8)(fc >> 8);
    for (u32 i = 0; i < count; i++) {
        cmd[8 + 2 * i] = (u8)params[i];
        cmd[9 + 2 * i] = (u8)(params[i] >> 8);
    }
    const u32 size = len + (count & 1 ? 2 : 0);
    SGtlMsg m{11, (u16)size, 0xFFFF, 0, size, cmd};
    u8 scratch[kAnswerMax];
    u8 *buf = answer ? answer : scratch;
    const u32 room = answer && answerLen ? *answerLen : sizeof scratch;
    const i32 w = vp_waitRegister(idx, cls, fc, buf, room);
    if (w < 0) return -4;
    if (GTL_Write(kDevId, &m) != 0) {
        vp_waitFor(w, 0, nullptr);
        return -3;
    }
    u32 got = 0;
    if (vp_waitFor(w, kWaitMs, &got) != 0) {
        mt_printf("\n\r#### WARNING : DSP does not respond to command(0x%04x, idx=%02x) for %d ms !!! ####\n\r", fc,
                  idx, kWaitMs);
        return -1;
    }
    if (answerLen) *answerLen = got;
    return 0;
}

// Version text of the DSP code (query 0x0022); 0 and the text, or -1.
i32 spu_version(char *text, u32 size)
{
    u8 ans[kAnswerMax];
    u32 len = sizeof ans;
    if (dsp_query(6, 1, 0x0022, nullptr, 0, ans, &len) != 0 || len < 8) return -1;
    u32 clen = ans[0] < len ? ans[0] : len;
    u32 n = 0;
    for (u32 i = 8; i < clen && n + 1 < size && ans[i]; i++) text[n++] = (char)ans[i];
    text[n] = 0;
    return 0;
}

// The fields after the first three underscores must be non-zero numbers.
bool version_ok(const char *text)
{
    const char *p = text;
    for (int f = 0; f < 3; f++) {
        p = std::strchr(p, '_');
        if (!p) return false;
        p++;
        if (std::atoi(p) == 0) return false;
    }
    return true;
}

} // namespace

void Vdl_Init_Dev()
{
    if (VDL_Init() != 0) mt_printf("VDL_Init Failed\n");
    if (VDL_OpenDevice(kDevId, nullptr) != 0) mt_printf("VDL_OpenDevice Failed\n");
    char ver[256] = {};
    mt_printf("ST %d : query about msp spucode_version : ", 1);
    if (spu_version(ver, sizeof ver) == 0) mt_printf("%s\r\n", ver);
    else mt_printf("no response\r\n");
    mt_printf("ST %d : spucode_version verification : ", 2);
    char again[256] = {};
    if (spu_version(again, sizeof again) != 0 || !version_ok(again)) {
        mt_printf("zero revision code read!\r\n");
        mt_printf("entering dsp fault mode...\r\n\r\n");
        vdl_initProcFault();
    }
    mt_printf("passed!\r\n\r\n");

    // The TDM bus, the device's Ethernet header and its own address.
    if (ok(VDL_SetTDMParams(kDevId, kTdmSetup, nullptr))) VDL_TRACE(4, 1, "VDL_SetTdmParams SUCCESS\n");
    else VDL_TRACE(4, 7, "VDL_SetTdmParams Failed\n");
    if (ok(VDL_SetEthMac(kDevId, 1, aucSrcMacAddr1_g, kDspDefaultDest, nullptr)))
        VDL_TRACE(4, 1, "Command Successful thru VDL_SetEthmac  for Device\n");
    else
        VDL_TRACE(4, 7, "Error in sending Commands thru VDL_SetEthMac for Device\n");
    SVdlIpAddrInfo ip{};
    ip.ucCount = 1;
    ip.ucMode = 0;
    ip.auiAddr[0] = g_local_ip;
    ip.aucOpt[0] = 1;
    ip.aucOpt[1] = 2;
    VDL_TRACE(4, 1, "VDL_SetDeviceIPAddr ===== ip[%08x]\n", g_local_ip);
    if (ok(VDL_SetDeviceIPAddr(kDevId, &ip, nullptr)))
        VDL_TRACE(4, 1, "Command Successful thru  VDL_SetDeviceIPAddr for Device\n");
    else
        VDL_TRACE(4, 7, "Error in sending Commands thru VDL_SetDeviceIPAddr[%08x], %d;\n", g_local_ip, ip.ucCount);
}

u16 vdl_readRegMDII(u32 phyAddr, u32 reg)
{
    const u16 p[4] = {0, (u16)(phyAddr & 31), (u16)(reg & 31), 0};
    u8 ans[kAnswerMax];
    u32 len = sizeof ans;
    // No answer is a failed read, never register data.
    if (dsp_query(6, 0, 0x9331, p, 4, ans, &len) != 0) return 0xFFFF;
    // The value is the answer's parameter 4 (offset 16), inside its length;
    // an answer whose status refuses the read carries no register data.
    if (len < 18 || ans[0] < 17) return 0xFFFF;
    if (ans[8] | ans[9]) return 0xFFFF;
    return (u16)(ans[16] | ans[17] << 8);
}

i32 vdl_writeRegMDII(u32 phyAddr, u32 reg, u32 value)
{
    const u16 p[5] = {0, (u16)(phyAddr & 31), (u16)(reg & 31), (u16)(value & 0xFFFF), 0};
    return dsp_query(6, 0, 0x9330, p, 5, nullptr, nullptr);
}
