// Queries written straight to the DSP transport and the response hook that
// hands their answers back. The hook runs for every DSP response, the
// answers of every played voice frame included: one tree lookup per
// command, a copy only on a match.
#include "channel/dsp/query.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "board/clock.h"
#include "channel/channel.h"
#include "dsp/vdl.h"
#include "runtime/bytes.h"
#include "runtime/trace.h"
#include "dsp/vdl_priv.h"
#include "runtime/print.h"

// The waiting queries, keyed by message index * 65536 + function code.
static SAvlTree *g_valWaitGtlResp;
static char g_ascMSPCode[32];
static char g_ascSPUCode[32];
static char g_ascT38Code[32];

const char *dsp_msp_code() { return g_ascMSPCode; }
const char *dsp_spu_code() { return g_ascSPUCode; }
const char *dsp_t38_code() { return g_ascT38Code; }
void set_dsp_codes(const char *msp, const char *spu, const char *t38)
{
    // A text handed back as it stands is kept.
    if (msp != g_ascMSPCode) snprintf(g_ascMSPCode, sizeof g_ascMSPCode, "%s", msp);
    if (spu != g_ascSPUCode) snprintf(g_ascSPUCode, sizeof g_ascSPUCode, "%s", spu);
    if (t38 != g_ascT38Code) snprintf(g_ascT38Code, sizeof g_ascT38Code, "%s", t38);
}

namespace {

constexpr i32 kWaitMs = 2000;
constexpr i32 kSlowMs = 200;
constexpr u32 kMaxParams = (VDL_ANSWER_MAX - 10) / 2;

struct WaitRec {
    int wake;      // event counter the hook signals on the answer
    u8 idx;
    u8 type;
    u8 cls;
    u16 fc;
    u8 *buf;       // receives the answer command, in FIFO order
    u32 room;
    u32 got;       // bytes copied
};

// Lookup, copy and post on the hook's side and a waiter's removal of its
// record are each one step under this lock, so no answer is copied into a
// buffer whose waiter has gone. It also hands out the message indexes.
std::mutex g_waitLock;
u8 g_msgIndex;

i32 key_of(u8 idx, u16 fc) { return (i32)((u32)idx << 16 | fc); }

// The library takes an answer carrying its supervisor channel's current
// index as its own; indexes of direct queries keep 100 to 199 steps away
// from it and are never 0.
u8 next_index(u32 devId)
{
    SDevice *d = DMGR_GetDevice(devId);
    const u32 cur = d ? d->stSupvChnl.ucSeqIdx : 1;
    const u32 step = 100 + g_msgIndex++ % 100;
    return (u8)((cur - 1 + step) % 255 + 1);
}

// Waits for the hook's signal until the monotonic deadline; true signalled.
bool wait_answer(int wake, i64 deadline_us)
{
    pollfd p{wake, POLLIN, 0};
    int r;
    while ((r = board_poll_peer_until(&p, 1, deadline_us)) < 0)
        if (errno != EINTR) return false;
    return r > 0;
}

// A command of a received FIFO in FIFO order (length, index, type, class).
struct Head {
    u8 len, idx, type, cls;
    u16 fc;
};
Head head_at(const u8 *c, bool fifoForm)
{
    if (fifoForm) return Head{c[0], c[1], c[2], c[3], le16(c + 4)};
    return Head{c[1], c[0], c[3], c[2], le16(c + 4)};
}

// Line 1 to 3 of a version answer (split at carriage returns; line 0
// holds the command head) into the three version texts.
void keep_versions(const u8 *f, u32 n)
{
    char *const texts[3] = {g_ascMSPCode, g_ascSPUCode, g_ascT38Code};
    char lines[3][32] = {};
    u32 line = 0, col = 0;
    for (u32 i = 0; i < n && line < 4; i++) {
        const u8 ch = f[i];
        if (ch == '\r') {
            line++;
            col = 0;
            continue;
        }
        if (line == 0) continue;
        if (ch == 0) break;
        if (col < 31) lines[line - 1][col++] = (char)ch;
    }
    for (int k = 0; k < 3; k++) std::memcpy(texts[k], lines[k], sizeof lines[k]);
}

// Copies what arrived of the command, as far as the waiter's buffer goes.
void deliver(WaitRec &w, const u8 *c, u32 avail, bool fifoForm)
{
    u32 n = c[fifoForm ? 0 : 1];
    if (n > avail) n = avail;
    if (n > w.room) n = w.room;
    std::memcpy(w.buf, c, n);
    if (!fifoForm && n >= 4) {
        const Head h = head_at(c, false);
        w.buf[0] = h.len;
        w.buf[1] = h.idx;
        w.buf[2] = h.type;
        w.buf[3] = h.cls;
    }
    w.got = n;
    const u64 one = 1;
    ssize_t wr = write(w.wake, &one, sizeof one);
    (void)wr;
}

// The answer's length as far as it arrived.
u32 answer_len(const u8 *a, u32 got) { return a[0] < got ? a[0] : got; }

i32 param_in(const u8 *a, u32 len, u32 index, u16 *v)
{
    if (9 + 2 * index > len) return -1;
    *v = le16(a + 8 + 2 * index);
    return 0;
}

void decode(u16 fc, u8 type, const u8 *a, u32 got, void *out)
{
    if (!out) return;
    const u32 len = answer_len(a, got);
    u16 v = 0;
    switch (fc) {
    case 0x0010:
    case 0x9310:
    case 0x9312:
        *(i32 *)out = param_in(a, len, 1, &v) == 0 ? (i32)(i16)v : -1;
        return;
    case 0x0410:
        *(i32 *)out = param_in(a, len, 0, &v) == 0 ? (i32)v : -1;
        return;
    case 0x9331:
        *(i32 *)out = param_in(a, len, 4, &v) == 0 ? (i32)v : -1;
        return;
    case 0x0021:
    case 0x0022: {
        char *t = (char *)out;
        u32 n = 0;
        for (u32 i = 0; param_in(a, len, i, &v) == 0; i++) {
            t[n++] = (char)(v & 0xFF);
            t[n++] = (char)(v >> 8);
        }
        t[n] = 0;
        return;
    }
    case 0: {
        if (len < 8) return;
        if (type == 0 || (type >= 5 && type <= 15) || type == 37) {
            u32 *w = (u32 *)out;
            for (u32 i = 0; i < (len - 8) / 4; i++) {
                const u8 *p = a + 8 + 4 * i;
                w[i] = p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
            }
        } else if (type == 16) {
            u16 *w = (u16 *)out;
            for (u32 i = 0; i < (len - 8) / 2; i++) {
                const u16 x = le16(a + 8 + 2 * i);
                w[i] = (i >= 5 && i <= 7) ? (u16)(x >> 8 | x << 8) : x;
            }
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

bool vdl_createWaitTree()
{
    std::lock_guard<std::mutex> g(g_waitLock);
    if (!g_valWaitGtlResp) g_valWaitGtlResp = UT_CreateAVLTree();
    return g_valWaitGtlResp != nullptr;
}

i32 vdl_semWaitMS(sem_t *sem, i32 ms)
{
    if (!sem) return -1;
    if (ms == -2) {
        while (sem_wait(sem) != 0)
            if (errno != EINTR) return -1;
        return 0;
    }
    timespec dl;
    clock_gettime(CLOCK_MONOTONIC, &dl);
    dl.tv_sec += ms / 1000;
    dl.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (dl.tv_nsec >= 1000000000L) {
        dl.tv_sec++;
        dl.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(sem, CLOCK_MONOTONIC, &dl) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

u32 RTC_RetrieveMS()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (u32)(t.tv_nsec / 1000000);
}

u32 RTC_GetInterval(u32 start, u32 end, u32 wrap) { return start > end ? wrap - start + end : end - start; }

i32 vdl_getRespondedPara(const u8 *answer, u32 index, u16 *value)
{
    if (!answer || !value) return -1;
    return param_in(answer, answer[0], index, value);
}

u32 vdl_btVersionDelimiter(const char *text, char delim, u32 n, char *field)
{
    if (!text || !field) return 0;
    const char *p = text;
    for (u32 k = 0; k <= n; k++) {
        p = std::strchr(p, delim);
        if (!p) return 0;
        p++;
    }
    u32 len = 0;
    while (p[len] && p[len] != delim) {
        field[len] = p[len];
        len++;
    }
    field[len] = 0;
    return len;
}

i32 vdl_sendPassThruData(u32 devId, u8 cls, u8 type, u16 chnl, u16 fc, const u16 *params, u16 count, void *out)
{
    if (count > kMaxParams || (count && !params)) return -1;
    WaitRec *w = (WaitRec *)calloc(1, sizeof(WaitRec));
    u8 *buf = (u8 *)calloc(1, VDL_ANSWER_MAX);
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (!w || !buf || wake < 0) {
        free(w);
        free(buf);
        if (wake >= 0) close(wake);
        mt_printf("\n\r#### WARNING : There is no available dynamic memory ####\n\r");
        return -1;
    }
    w->wake = wake;
    const u32 len = 8 + 2u * count;
    const u32 size = len + (count & 1 ? 2 : 0);
    i32 rc = 0;
    {
        std::lock_guard<std::mutex> g(g_waitLock);
        const u8 idx = next_index(devId);
        buf[0] = (u8)len;
        buf[1] = idx;
        buf[2] = type;
        buf[3] = cls;
        buf[4] = (u8)fc;
        buf[5] = (u8)(fc >> 8);
        for (u32 i = 0; i < count; i++) {
            buf[8 + 2 * i] = (u8)params[i];
            buf[9 + 2 * i] = (u8)(params[i] >> 8);
        }
        w->idx = idx;
        w->type = type;
        w->cls = cls;
        w->fc = fc;
        w->buf = buf;
        w->room = VDL_ANSWER_MAX;
        // Start-up makes the tree; a query made before it (PHY access at
        // boot) makes it here.
        if (!g_valWaitGtlResp) g_valWaitGtlResp = UT_CreateAVLTree();
        if (!g_valWaitGtlResp || UT_AddToAVLTree(g_valWaitGtlResp, key_of(idx, fc), w) != 0) rc = -4;
    }
    if (type == 14)
        mt_printf("[%d, %d, %d, %d]\r\n", buf[0] | buf[1] << 8, buf[2] | buf[3] << 8, fc, 0);
    if (rc == 0) {
        SGtlMsg m{};
        m.usTypeFlags = 11;
        m.usFifoSize = (u16)size;
        m.usChnlId = chnl;
        m.uiFifoLen = size;
        m.pucFifo = buf;
        // The deadline is set before the DSP can see the command.
        const i64 t0 = board_mono_us();
        if (GTL_Write(devId, &m) != 0) {
            rc = -3;
        } else if (!wait_answer(w->wake, t0 + i64(kWaitMs) * 1000)) {
            mt_printf("\n\r#### WARNING : DSP does not respond to command(0x%04x, idx=%02x) for %d ms !!! ####\n\r", fc,
                      w->idx, kWaitMs);
            rc = -1;
        } else {
            const i64 took = (board_mono_us() - t0) / 1000;
            if (took > kSlowMs)
                mt_printf("\n\r#### WARNING : DSP responded to command(0x%04x) with long term %d ms !!! ####\n\r", fc,
                          (int)took);
        }
        std::lock_guard<std::mutex> g(g_waitLock);
        UT_RemFromAVLTree(g_valWaitGtlResp, key_of(w->idx, fc));
    }
    if (rc == 0) decode(fc, type, buf, w->got, out);
    close(w->wake);
    free(buf);
    free(w);
    return rc;
}

void vdl_takeResponse(SGtlMsg *m)
{
    VDL_TRACE(4, 1, "GTL_CB : Entered...\n");
    if (!m || !m->pucFifo || m->uiFifoLen < 6) return;
    const u8 *f = m->pucFifo;
    const u32 n = m->uiFifoLen;
    const bool fifoForm = m->usTypeFlags & 1;
    const Head first = head_at(f, fifoForm);
    if (first.fc == 0x0025) keep_versions(f, n);
    if (first.type == 0x75) {
        const u16 word = n >= 10 ? le16(f + 8) : 0;
        if (trace_switch(TR_NMS)) mt_printf("*** GTL_CB : ALERT Indication(type=0x%04x)\r\n", word);
        saveDspAlarm(3, 0xFF, word);
    }
    for (u32 off = 0; off + 8 <= n;) {
        const u8 *c = f + off;
        const Head h = head_at(c, fifoForm);
        if (h.len == 0) break;
        const u32 avail = n - off;
        std::lock_guard<std::mutex> g(g_waitLock);
        WaitRec *w = g_valWaitGtlResp ? (WaitRec *)UT_SearchInAVLTree(g_valWaitGtlResp, key_of(h.idx, h.fc)) : nullptr;
        if (w) {
            bool match = false, stats = false;
            switch (h.type) {
            case 2: {
                const u16 st = avail >= 10 ? le16(c + 8) : 0;
                if (st) saveDspAlarm(5, (u8)m->usFifoSize, st);
                match = true;
                break;
            }
            case 4:
            case 0x79:
                match = true;
                break;
            case 3:
            case 0x75:
                break;
            default:
                if (h.cls == 1 || h.cls == 5) match = stats = true;
                else UT_ErrorLog(4, "GTL_CB : unknown msg\n");
                break;
            }
            if (match) {
                if (w->cls == h.cls) deliver(*w, c, avail, fifoForm);
                else if (stats) UT_ErrorLog(4, "GTL_CB : statistics about unknown or async (type=%04x)\n\r", h.type);
                else
                    UT_ErrorLog(4, "GTL_CB : response about unknown or async %s(%04x)\n",
                                h.type == 2 ? "config request" : "query", h.fc);
            }
        }
        off += ((u32)h.len + 3) & ~3u;
    }
    VDL_TRACE(4, 1, "GTL_CB : Exit...\n\n");
}
