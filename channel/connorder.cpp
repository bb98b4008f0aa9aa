// The first steps of a connect order: the destination MAC, the remote end
// of the direction, and the teardown of a connection the new one replaces.
// What only one build does in them is switched by its profile.
#include <cstring>

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/modes.h"
#include "channel/play_sync.h"
#include "channel/voicepath.h"
#include "channel/vop_switch.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"
#include "vmb_profile.h"

namespace {

// The receive connection the order replaces (recording: a user message is
// being recorded); the main build removes its relay and IPsec rules too.
void drop_replaced(u8 ch, const ConnectOrder &o, bool recording)
{
    // A recording channel waits for the record path to answer its next
    // voice indication before it switches, where the switch can wait.
    if constexpr (VMB_PROFILE_VOP_WAITS_ANSWER) {
        if (recording)
            vop_idle_answered(ch);
        else
            vop_idle(ch);
    } else {
        vop_idle(ch);
    }
    Vdl_Destroy_Channel(ch);
    if (VMB_PROFILE_CONNECT_REPLACED_RELEASED)
        release_direction(ch, o.index, o.dir);
}

} // namespace

bool connect_take_order(u8 ch, ConnectOrder &o)
{
    orz_chan_rec &c = chan_rec(ch);
    // The older engine lets the DSP settle first; the main build takes the
    // gain of IE 25 (the older keeps no gain).
    if (VMB_PROFILE_CONNECT_SETTLE_MS)
        msleep(VMB_PROFILE_CONNECT_SETTLE_MS);
    if constexpr (VMB_PROFILE_CONNECT_GAIN) {
        if (o.hasGain) play_sync(ch).gain_idx = o.gain;
    }
    if (!o.hasMac) {
        u8 mac[7] = {};
        set_route_hwaddr(o.dir, o.addr, mac);
        std::memcpy(o.mac, mac, 6);
    }
    if (!o.hasCodec) o.codec = base_codec();
    if (trace_switch(TR_CALLS))
        mt_printf("%02X:%02X:%02X:%02X:%02X:%02X\r\n", o.mac[0], o.mac[1], o.mac[2], o.mac[3], o.mac[4], o.mac[5]);
    u8 &conn = chan_connected_rxtx(ch);

    // An SRTP connection ignores a repeat of the same remote end, unless
    // it adds the other direction.
    if (chan_srtp_dirs(ch) && o.addr == c.remote_rtp_addr && o.port == c.remote_rtp_port) {
        const bool complement = (conn == DIR_RX && o.dir == DIR_TX) || (conn == DIR_TX && o.dir == DIR_RX);
        if (!complement) return false;
    }

    if (o.dir == DIR_TX) {
        c.remote_ssrc = o.ssrc;
        c.remote_rtp_addr = o.addr;
        c.remote_rtp_port = o.port;
        check_dsp_channels(ch);
    } else if (o.dir == DIR_RX) {
        // The older engine keeps only the transmit side's remote end: the
        // SRTP repeat test sees the last transmit peer.
        if (VMB_PROFILE_CONNECT_RX_PEER) {
            c.remote_rtp_addr = o.addr;
            c.remote_rtp_port = o.port;
        }
        bool destroyed = false;
        if (records_user_message(c)) {
            if (trace_switch(TR_CALLS)) mt_printf("\r\n%06ld V> destroy for double RX channel[%d]!!\r\n", (long)timer_ticks(), ch);
            drop_replaced(ch, o, true);
            destroyed = true;
        } else if (!c.record_flag && (chan_srtp_dirs(ch) || conn)) {
            if (trace_switch(TR_CALLS))
                mt_printf("\r\n%06ld V> destroy for double channel[%d]!! DIR[%d]\r\n", (long)timer_ticks(), ch, conn);
            drop_replaced(ch, o, false);
            destroyed = true;
        }
        if (trace_switch(TR_CALLS)) mt_printf("\r\n%06ld V> g_connected_rxtx[%d][0] = %d\r\n", (long)timer_ticks(), ch, conn);
        if (conn & DIR_TX) {
            if (trace_switch(TR_CALLS)) mt_printf("\r\n%06ld V> destroy tx channel [%d]!!\r\n", (long)timer_ticks(), ch);
            if (!destroyed) {
                vop_idle(ch);
                Vdl_Destroy_Channel(ch);
            }
            conn &= (u8)~DIR_TX;
            if (remote_mode()) {
                if (trace_switch(TR_CALLS)) mt_printf("send null packets!!\r\n");
                send_null_packet_to_dest(ch);
            }
        }
    }
    return true;
}
