// The main engine's VoP switch of an SRTP-capable channel, which can first
// wait (up to 100 ms) for the record path to answer the channel's next
// voice indication.
#include <mutex>

#include "channel/channel.h"
#include "channel/modes.h"
#include "channel/play_sync.h"
#include "channel/voicepath.h"
#include "channel/vop_switch.h"
#include "dsp/vdl.h"
#include "runtime/print.h"

namespace {

// The record path's test-and-post and the switch's clear-and-destroy of
// a channel's indication semaphore exclude each other.
std::mutex g_indLock[ORZ_MAX_CHANNEL];

} // namespace

void srtp_set_channel_mode_vop(u8 ch, u8 wait)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    SSem *sem = nullptr;
    if (wait == 1) {
        mt_printf("V> srtp_set_channel_mode_vop[sem int]!!\r\n");
        sem = UT_SemInit(0);
        {
            std::lock_guard<std::mutex> g(g_indLock[ch]);
            play_sync(ch).ind_sem = sem;
            play_sync(ch).ind_wait = sem ? 1 : 0;
        }
        if (sem) UT_SemWait(sem, 100);
    }
    srtp_set_channel_mode_vop(ch);
    if (wait == 1) {
        mt_printf("V> srtp_set_channel_mode_vop[sem destroy]!!\r\n");
        std::lock_guard<std::mutex> g(g_indLock[ch]);
        play_sync(ch).ind_wait = 0;
        play_sync(ch).ind_sem = nullptr;
        if (sem) UT_SemDestroy(sem);
    }
}

void mode_indication_answered(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::mutex> g(g_indLock[ch]);
    if (play_sync(ch).ind_wait == 1 && play_sync(ch).ind_sem) UT_SemPost((SSem *)play_sync(ch).ind_sem);
}

void vop_idle_answered(u8 ch)
{
    srtp_set_channel_mode_vop(ch, 1);
    srtp_set_channel_to_idle_mode(ch);
}
