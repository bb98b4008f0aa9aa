// The answer to a voice-data indication of a recording channel, on the DSP
// receive thread: entry 15 with the indication's function code, and (in
// the build whose VoP switch can wait) a switch waiting for that answer woken.
#include "channel/chanrec.h"
#include "channel/dsp/passthru.h"
#include "channel/modes.h"
#include "channel/record.h"
#include "dsp/vdl_priv.h"
#include "vmb_profile.h"

// The answer goes straight to the transport: through the request engine
// it would queue behind a command the main thread waits for, whose answer
// only this thread can deliver.
void send_indication_response_data(u8 ch)
{
    const u16 fc = chan_rec(ch).last_ind_fc;
    PassThruEntry e;
    {
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        passthru_entry(15).put16(4, fc);
        passthru_copy(passthru_entry(15), e);
    }
    if (const SChnl *c = DMGR_GetConnection((u32)chan_conn_id(ch))) {
        SGtlMsg m{};
        m.usTypeFlags = (u16)(e.b[0] | e.b[1] << 8);
        m.usFifoSize = e.size();
        m.usChnlId = c->usMSPChnlId;
        m.uiFifoLen = e.fifo_len();
        m.pucFifo = e.cmd();
        GTL_Write(0, &m);
    }
    if constexpr (VMB_PROFILE_VOP_WAITS_ANSWER)
        mode_indication_answered(ch);
}
