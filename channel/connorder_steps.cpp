// The main build takes the gain of the order, keeps the remote end of a
// receive direction too, and removes the relay and IPsec rules of the
// receive connection it replaces.
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/play_sync.h"
#include "channel/voicepath.h"
#include "channel/vop_switch.h"

void connect_order_first(u8 ch, const ConnectOrder &o)
{
    if (o.hasGain) play_sync(ch).gain_idx = o.gain;
}

void connect_rx_peer(orz_chan_rec &c, const ConnectOrder &o)
{
    c.remote_rtp_addr = o.addr;
    c.remote_rtp_port = o.port;
}

void connect_drop_replaced(u8 ch, const ConnectOrder &o, bool recording)
{
    // A recording channel waits for the record path to answer its next
    // voice indication before it switches.
    if (recording)
        vop_idle_answered(ch);
    else
        vop_idle(ch);
    Vdl_Destroy_Channel(ch);
    release_direction(ch, o.index, o.dir);
}
