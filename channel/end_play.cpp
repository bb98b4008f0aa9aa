// The drain at the end of a play that ran out: the DSP's play buffer is
// drained before the channel goes idle, and the next play start learns that
// a play ended. A file of its own, so that a build that ends plays without
// a drain brings its own.
#include "channel/play.h"

#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "channel/play_sync.h"
#include "dsp/vdl.h"

void voip_drain_playrec_buffer(u8 ch)
{
    const i32 r = Set_PassThru_Cmd(ch, 70);
    play_sync(ch).drain_requested = (r == 0 || r == VDL_REQ_PENDING) ? 1 : 0;
}

bool play_drain_prepare(u8 ch, SSem **sem)
{
    play_sync(ch).drain_requested = 0;
    *sem = UT_SemInit(0);
    // The receive thread reads the handle to post the drain indication.
    __atomic_store_n(&play_sync(ch).drain_sem, (void *)*sem, __ATOMIC_RELEASE);
    return *sem != nullptr;
}

void play_drain_forget(u8 ch) { __atomic_store_n(&play_sync(ch).drain_sem, (void *)nullptr, __ATOMIC_RELEASE); }

void play_end_mark(u8 ch) { play_sync(ch).end_of_play = 1; }

void play_end_resume(u8 ch)
{
    if (play_sync(ch).end_of_play == 1) re_enable_tx_channel(ch);
}

void play_end_drain(u8 ch)
{
    voip_drain_playrec_buffer(ch);
    // A drain the DSP never got is not waited for.
    const chan_play_sync &c = play_sync(ch);
    if (c.drain_requested && c.drain_sem) UT_SemWait((SSem *)c.drain_sem, -2);
}
