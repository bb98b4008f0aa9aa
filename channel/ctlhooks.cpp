#include "channel/ctlhooks.h"

#include "channel/channel.h"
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
    memset(g_ascSPUCode, 0, sizeof g_ascSPUCode);
    memset(g_ascMSPCode, 0, sizeof g_ascMSPCode);
    memset(g_ascT38Code, 0, sizeof g_ascT38Code);
    g_usb_flag = 0;
    g_mem_full = 0;
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        g_udtrace[ch] = 0;
        g_udSPU[ch] = 0;
        init_channel(ch);
        g_connected_rxtx[ch][0] = 0;
        g_connected_rxtx[ch][1] = 0;
        g_total_fnum[ch] = 0;
    }
}

// A recording whose volume filled up is stopped.
void ch_RecordVolumeCheck(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    const orz_chan_rec &c = orz_chan[ch];
    // Ended beside the main loop, once.
    if (c.record_flag == 1 && c.record_stop_pending == 1 && !channel_ending(ch))
        record_end_async(ch, [](u8 k, u8, u16) { rx_stop_record(k); }, 0, 0);
}

// Stops asked by the record path, counted after the channel's flag is set:
// while the count stands where it stood when no channel was found pending,
// the main loop's look costs no walk through the channel records.
static std::atomic<u32> s_stopsAsked{0};
static u32 s_noneAskedAt = ~0u;   // main thread

void ch_RecordStopAsked()
{
    s_stopsAsked.fetch_add(1, std::memory_order_release);
    main_loop_ring();
}

u8 ch_RecordVolumePending()
{
    const u32 asked = s_stopsAsked.load(std::memory_order_acquire);
    if (asked == s_noneAskedAt)
        return 0;
    u8 mask = 0;
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
        if (orz_chan[ch].record_flag == 1 && orz_chan[ch].record_stop_pending == 1)
            mask = static_cast<u8>(mask | 1u << ch);
    if (mask == 0)
        s_noneAskedAt = asked;
    return mask;
}

void ch_StatService() { nms_stat_cycle(); }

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
    for (const orz_chan_rec &c : orz_chan)
        if (c.state == CH_IDLE)
            n++;
    return n;
}

i32 ch_ConnectedPort(i32 *conid)
{
    for (int port = 0; port < ORZ_MAX_CHANNEL; port++) {
        if (g_uiConId[port] >= 0) {
            if (conid)
                *conid = g_uiConId[port];
            return port;
        }
    }
    return -1;
}

void ch_DestroyConnections()
{
    for (u8 port = 0; port < ORZ_MAX_CHANNEL; port++)
        if (g_uiConId[port] >= 0)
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
