// The older engine lets the DSP settle before it takes a connect order,
// takes no gain from IE 25, keeps only the transmit side's remote end (the
// SRTP repeat test sees the last transmit peer), and tears a replaced
// receive connection down without removing its relay and IPsec rules.
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/voicepath.h"
#include "control/devices.h"

void connect_order_first(u8, const ConnectOrder &) { msleep(30); }

void connect_rx_peer(orz_chan_rec &, const ConnectOrder &) {}

void connect_drop_replaced(u8 ch, const ConnectOrder &, bool)
{
    vop_idle(ch);
    Vdl_Destroy_Channel(ch);
}
