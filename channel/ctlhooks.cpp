#include "channel/ctlhooks.h"

#include "board/hotpath.h"
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "channel/stats.h"
#include "channel/voicepath.h"
#include "runtime/print.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"

#include <atomic>
#include <cstring>

// Channel records and per-channel state at start-up.
void ch_InitAll()
{
    set_dsp_codes("", "", "");
    store_set_mem_full(0);
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        chan_set_udtrace(ch, 0);
        chan_set_spu_trace(ch, 0);
        init_channel(ch);
        chan_clear_rxtx(ch);
    }
}

// Stops asked by the record path, counted after the channel's flag is set:
// while the count stands where it stood when no channel was found pending,
// the main loop's look costs no walk through the channel records.
VMB_TICK_STATE static std::atomic<u32> s_stopsAsked{0};
VMB_TICK_STATE static u32 s_noneAskedAt = ~0u;   // main thread

// A recording whose volume filled up is stopped.
VMB_TICK_PATH void ch_RecordVolumeCheck(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    // Nothing asked since no channel was found pending: each channel's record
    // lies on a page of its own, which an idle tick need not touch.
    if (s_stopsAsked.load(std::memory_order_acquire) == s_noneAskedAt)
        return;
    const orz_chan_rec &c = chan_rec(ch);
    // Ended beside the main loop, once.
    if (c.record_flag == 1 && c.record_stop_pending == 1 && !channel_ending(ch))
        record_end_async(ch, [](u8 k, u8, u16) { rx_stop_record(k); }, 0, 0);
}

void ch_RecordStopAsked()
{
    s_stopsAsked.fetch_add(1, std::memory_order_release);
    main_loop_ring();
}

VMB_TICK_PATH u8 ch_RecordVolumePending()
{
    const u32 asked = s_stopsAsked.load(std::memory_order_acquire);
    if (asked == s_noneAskedAt)
        return 0;
    u8 mask = 0;
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
        if (chan_rec(ch).record_flag == 1 && chan_rec(ch).record_stop_pending == 1)
            mask = static_cast<u8>(mask | 1u << ch);
    if (mask == 0)
        s_noneAskedAt = asked;
    return mask;
}

void ch_StatService() { nms_stat_cycle(); }
VMB_TICK_PATH bool ch_StatPending() { return nms_stat_pending(); }

void ch_LineStatus(u8 *, u16) { Send_Line_Status(); }

// End of registration: greetings and memory state.
void ch_EndOfRegistration(u8 slot, u8 *code)
{
    check_2277_compatibility(code);
    check_system_greeting(slot);
    mem_full_check(slot);
}

void ch_Stop(u8 ch) { check_dsp_channels(ch); }

void ch_LedsOff(u8 ch)
{
    turnoff_play_led(ch);
    turnoff_record_led(ch);
}

u8 ch_IdleCount()
{
    u8 n = 0;
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++)
        if (chan_rec(k).state == CH_IDLE)
            n++;
    return n;
}

i32 ch_ConnectedPort(i32 *conid)
{
    for (int port = 0; port < ORZ_MAX_CHANNEL; port++) {
        if (chan_conn_id(port) >= 0) {
            if (conid)
                *conid = chan_conn_id(port);
            return port;
        }
    }
    return -1;
}

void ch_DestroyConnections()
{
    for (u8 port = 0; port < ORZ_MAX_CHANNEL; port++)
        if (chan_conn_id(port) >= 0)
            Vdl_Destroy_Channel(port);
}

void ch_StatOrder(u8 kind, u16 length, u8 *elements)
{
    if (kind == 0)
        stopStatGathering(length, elements);
    else if (kind == 1)
        startPacketStatGathering(length, elements);
    else if (kind == 2)
        startVoiceStatGathering(length, elements);
}
