// Waiters of the commands that the board writes to the DSP past the
// request engine, and the matching of answers to them.
#include "channel/dsp_hooks.h"

#include <cstring>
#include <mutex>

namespace {

constexpr u32 kWaiters = 8;

struct Waiter {
    bool used;
    bool done;
    u32 key;   // index << 16 | function code
    u8 cls;
    SSem *sem;
    u8 *buf;
    u32 size;
    u32 len;
};
Waiter g_wait[kWaiters];
// One lock over lookup, copy and post on the receive side and over the
// waiting side's release, so that no answer is copied into a buffer whose
// waiter has gone.
std::mutex g_waitLock;

} // namespace

i32 vp_waitRegister(u8 idx, u8 cls, u16 fc, u8 *answer, u32 size)
{
    std::lock_guard<std::mutex> g(g_waitLock);
    const u32 key = (u32)idx << 16 | fc;
    i32 free = -1;
    for (u32 i = 0; i < kWaiters; i++) {
        if (g_wait[i].used && g_wait[i].key == key) return -1;
        if (!g_wait[i].used && free < 0) free = (i32)i;
    }
    if (free < 0) return -1;
    SSem *s = UT_SemInit(0);
    if (!s) return -1;
    g_wait[free] = Waiter{true, false, key, cls, s, answer, size, 0};
    return free;
}

i32 vp_waitFor(i32 w, i32 ms, u32 *len)
{
    if (w < 0 || w >= (i32)kWaiters) return -1;
    UT_SemWait(g_wait[w].sem, ms);
    std::lock_guard<std::mutex> g(g_waitLock);
    Waiter &x = g_wait[w];
    const bool done = x.done;
    if (len) *len = x.len;
    UT_SemDestroy(x.sem);
    x = Waiter{};
    return done ? 0 : -1;
}

void vp_matchWaiters(const SGtlMsg *m)
{
    if (!m || !m->pucFifo) return;
    const bool fifoForm = m->usTypeFlags & 1;
    const u8 *f = m->pucFifo;
    u32 off = 0;
    std::lock_guard<std::mutex> g(g_waitLock);
    while (off + 8 <= m->uiFifoLen) {
        const u8 *c = f + off;
        const u8 len = fifoForm ? c[0] : c[1];
        const u8 idx = fifoForm ? c[1] : c[0];
        const u8 type = fifoForm ? c[2] : c[3];
        const u8 cls = fifoForm ? c[3] : c[2];
        const u16 fc = (u16)(c[4] | c[5] << 8);
        if (len == 0) break;
        if (type == 2 || type == 4 || type == 0x79) {
            const u32 key = (u32)idx << 16 | fc;
            for (Waiter &x : g_wait) {
                if (!x.used || x.done || x.key != key || x.cls != cls) continue;
                // The copy is bounded by what arrived and by the buffer.
                u32 n = len;
                if (n > m->uiFifoLen - off) n = m->uiFifoLen - off;
                if (n > x.size) n = x.size;
                std::memcpy(x.buf, c, n);
                x.len = n;
                x.done = true;
                UT_SemPost(x.sem);
                break;
            }
        }
        off += ((u32)len + 3) & ~3u;
    }
}

