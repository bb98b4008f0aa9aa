// Hooks of the DSP receive thread into the voice channels: answers of
// played frames and drain indications release the channel's playback
// thread; voice data goes to the record path; the Ethernet link state
// goes to board control.
#include "channel/dsp/hooks.h"

#include "channel/chanrec.h"
#include "channel/dsp/query.h"
#include "channel/record.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "runtime/ticks.h"

// Posts the semaphore in *slot(ch) of every channel ch of the connection. A
// cleared handle (a playback already reaped) is skipped.
void post_matching(u32 connId, void **(*slot)(u8 ch))
{
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        if (chan_conn_id(ch) != (i32)connId) continue;
        SSem *s = (SSem *)__atomic_load_n(slot(ch), __ATOMIC_ACQUIRE);
        if (s) UT_SemPost(s);
    }
}

void vp_gtlReadCB(u32, SGtlMsg *m) { vdl_takeResponse(m); }

void mm_fcdHandleAck(u32 connId) { post_matching(connId, [](u8 ch) { return &chan_rec(ch).data_req_sem; }); }

void mm_fcdRxHandle(u32 connId, SGtlMsg *m)
{
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) write_msg_buf(ch, connId, m);
}

void check_link_status(u8 state)
{
    note_link_status(state);
    main_loop_ring();   // registration runs only while the link is up
    if (state && !main_loop_ended()) {
        mcast_mbship_add_drop();
        polling_ack(0);
    }
    mt_printf("L> detect link status  %d\r\n", state);
}
