// DSP start-up and the short queries the board makes of the DSP (code
// version, PHY registers). A query is a device pass-through that waits at
// most 2 s; its answer may come later and then finds nobody waiting.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "channel/dsp_setup.h"
#include "control/devices.h"
#include "dsp/vdl.h"
#include "runtime/print.h"

namespace {

constexpr u32 kDevId = 0;
constexpr i32 kWaitMs = 2000;
constexpr u32 kSlots = 8;
constexpr u32 kAnswerMax = 256;

// A query waits in a slot; the request id names the slot and its round, so
// that no pointer travels in the 32-bit request id and a late completion of
// an abandoned round only frees the slot.
struct Slot {
    bool used;
    bool abandoned;
    bool done;
    u32 round;
    SSem *sem;
    i32 status;
    u8 data[kAnswerMax];
    u32 len;
};
Slot g_slots[kSlots];
std::mutex g_slotLock;
u32 g_round;

void query_done(u32, u8, i32 status, void *data, u32 len, u32 reqId)
{
    std::lock_guard<std::mutex> g(g_slotLock);
    Slot &s = g_slots[reqId % kSlots];
    if (!s.used || s.round != reqId / kSlots) return;
    if (s.abandoned) {
        UT_SemDestroy(s.sem);
        s = Slot{};
        return;
    }
    s.status = status;
    s.len = 0;
    if (data && len) {
        s.len = len < kAnswerMax ? len : kAnswerMax;
        std::memcpy(s.data, data, s.len);
    }
    s.done = true;
    UT_SemPost(s.sem);
}

// Result: 0 answered (status in *dspStatus), -1 no memory or no answer in
// time, -3 transport refused, -4 not accepted by the library.
i32 dsp_query(u8 cls, u8 type, u16 fc, const u16 *params, u32 count, u8 *answer, u32 *answerLen, i32 *dspStatus)
{
    u8 fifo[64] = {};
    if (count > 24) return -4;
    const u32 len = 8 + 2 * count;
    fifo[0] = (u8)len;
    fifo[2] = type;
    fifo[3] = cls;
    fifo[4] = (u8)fc;
    fifo[5] = (u8)(fc >> 8);
    for (u32 i = 0; i < count; i++) {
        fifo[8 + 2 * i] = (u8)params[i];
        fifo[9 + 2 * i] = (u8)(params[i] >> 8);
    }
    const u32 size = ((len + 3) & ~3u) + 4;
    SGtlMsg m{};
    m.usTypeFlags = 3;
    m.usFifoSize = (u16)size;
    m.usChnlId = 0xFFFF;
    m.uiFifoLen = size;
    m.pucFifo = fifo;

    u32 idx = kSlots, token = 0;
    {
        std::lock_guard<std::mutex> g(g_slotLock);
        for (u32 i = 0; i < kSlots; i++) {
            if (g_slots[i].used) continue;
            idx = i;
            break;
        }
        if (idx == kSlots) return -1;
        Slot &s = g_slots[idx];
        s = Slot{};
        s.sem = UT_SemInit(0);
        if (!s.sem) return -1;
        s.used = true;
        s.round = ++g_round & 0x0FFFFFFF;
        token = s.round * kSlots + idx;
    }
    SVdlRequest rq{token, query_done};
    i32 r = VDL_PassThru(kDevId, 1, &m, &rq, nullptr, nullptr);
    if (r != 0 && r != -68012) {
        std::lock_guard<std::mutex> g(g_slotLock);
        UT_SemDestroy(g_slots[idx].sem);
        g_slots[idx] = Slot{};
        if (r == -66008) return -3;
        if (r == -68003) return -1;
        return -4;
    }
    UT_SemWait(g_slots[idx].sem, kWaitMs);
    std::lock_guard<std::mutex> g(g_slotLock);
    Slot &s = g_slots[idx];
    if (!s.done) {
        mt_printf("\n\r#### WARNING : DSP does not respond to command(0x%04x, idx=%02x) for %d ms !!! ####\n\r", fc,
                  0, kWaitMs);
        s.abandoned = true;   // the completion frees the slot
        return -1;
    }
    *dspStatus = s.status;
    if (answer && answerLen) {
        u32 n = s.len < *answerLen ? s.len : *answerLen;
        std::memcpy(answer, s.data, n);
        *answerLen = n;
    }
    UT_SemDestroy(s.sem);
    s = Slot{};
    return 0;
}

// The library's time-out and the DSP's own refusals count as answers that
// carry nothing; only the negated DSP status lies in -1..-65535.
bool is_dsp_refusal(i32 st) { return st < 0 && st > -65536; }

// Version text of the DSP code (query 0x0022); 0 and the text, or -1.
i32 spu_version(char *text, u32 size)
{
    u8 ans[kAnswerMax];
    u32 len = sizeof ans;
    i32 st = 0;
    if (dsp_query(6, 1, 0x0022, nullptr, 0, ans, &len, &st) != 0 || st != 0 || len < 8) return -1;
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
}

u16 vdl_readRegMDII(u32 phyAddr, u32 reg)
{
    const u16 p[4] = {0, (u16)(phyAddr & 31), (u16)(reg & 31), 0};
    u8 ans[kAnswerMax];
    u32 len = sizeof ans;
    i32 st = 0;
    if (dsp_query(6, 0, 0x9331, p, 4, ans, &len, &st) != 0 || st != 0) return 0xFFFF;
    // The value is the answer's parameter 4 (offset 16), inside its length.
    if (len < 18 || ans[0] < 17) return 0xFFFF;
    return (u16)(ans[16] | ans[17] << 8);
}

i32 vdl_writeRegMDII(u32 phyAddr, u32 reg, u32 value)
{
    const u16 p[5] = {0, (u16)(phyAddr & 31), (u16)(reg & 31), (u16)(value & 0xFFFF), 0};
    i32 st = 0;
    i32 r = dsp_query(6, 0, 0x9330, p, 5, nullptr, nullptr, &st);
    if (r != 0) return r;
    if (st == 0 || is_dsp_refusal(st)) return 0;
    return -1;
}
