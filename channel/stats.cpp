// Statistics requests and their reports (code 144), the line status (145)
// and the DSP alarms (146), served by the timed service on the main thread.
#include "channel/stats.h"

#include "channel/chanrec.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "board/hotpath.h"
#include "board/kernel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "runtime/bytes.h"
#include "runtime/print.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"

// Read by the main loop at each wake (nms_stat_pending).
VMB_TICK_STATE static NmsStatSlot NmsStatData[NMS_STAT_SLOTS];
// Bit of a channel in a slot's channel_mask, counted from the top: channel 0 is 0x80000000,
// channel 7 is 0x01000000. A request for channels 0 and 2 so holds 0xA0000000.
const u32 ChannelMask[ORZ_MAX_CHANNEL] = {0x80000000u >> 0, 0x80000000u >> 1, 0x80000000u >> 2, 0x80000000u >> 3,
                                         0x80000000u >> 4, 0x80000000u >> 5, 0x80000000u >> 6, 0x80000000u >> 7};
// One set for every slot, since the interface totals are the same whoever asks. The senders'
// callers read it afresh just before a packet report goes out.
static NmsPacketCounters NmsPacketData;
// Running sums of a slot over its covered channels, grown by accmulateVoiceStat and sent by
// Send_Voice_Stat. They start at zero when clearStatBuffer frees a voice slot.
static u32 NmsVoiceData[NMS_STAT_SLOTS][NMS_VOICE_COUNTERS];
// What the DSP gave at the last query, kept per slot as well as per channel: two requests over the
// same channel query at different times and need their own differences.
static u32 PreviousVoiceData[NMS_STAT_SLOTS][ORZ_MAX_CHANNEL][NMS_VOICE_COUNTERS];
static u32 tmpVoiceData[NMS_STAT_SLOTS][NMS_VOICE_COUNTERS];

// There is no range check, so slot has to be below NMS_STAT_SLOTS. The reference is to the live
// slot, which the next cycle may change or clear.
NmsStatSlot &nms_stat_slot(u8 slot) { return NmsStatData[slot]; }
const NmsPacketCounters &nms_packet_counters() { return NmsPacketData; }

// Indexed by statistic number, the same numbers as in Stat below. dispStat relies on the order and
// on the count of 43, so an entry may not be moved or left out.
const char *const name_of_stat[43] = {
    "Format Revision",
    "Reserved",
    "Call Timer(sec)",
    "Current Playout Delay [to PCM]",
    "Minimum Playout Delay [to PCM]",
    "Maximum Playout Delay [to PCM]",
    "Clock Offset",
    "PeakJitter(ms)",
    "Interpolative Concealment [to PCM]",
    "Silence Concealment [to PCM]",
    "Jitter Buffer Overflow Discard [from IP]",
    "End-point Detection Errors",
    "Number of Tx Voice Packets [to IP]",
    "Number of Tx Signaling Packets [to IP]",
    "Number of Tx Comfort Noise Packets [to IP]",
    "Total Transmit Duration [to IP]",
    "Voice Transmit Duration [to IP]",
    "Number of Rx Voice Packets [from IP]",
    "Number of Rx Signaling Packets [from IP]",
    "Number of Rx Comfort Noise Packets [from IP]",
    "Total Receive Duration [from IP]",
    "Voice Receive Duration [from IP]",
    "Packets Out of Sequence [from IP]",
    "Bad Protocol Headers [from IP]",
    "Late Packets [from IP]",
    "Reserved (Early Packets) always zero.",
    "Number of Rx Voice Octets",
    "Number of Lost Packets [from IP]",
    "Current Transmit Power [to PCM]",
    "Mean Transmit Power [to PCM]",
    "Current Receive Power [from PCM]",
    "Mean Receive Power [from PCM]",
    "Background Noise [from PCM]",
    "ERL Level [from PCM]",
    "ACOM Level [to PCM]",
    "Current Transmit Activity [to PCM]",
    "Current Receive Activity [from PCM]",
    "Discarded Unexpected Packets",
    "Discarded Packets Due to Rx Disabled",
    "Discarded Duplicated Packets",
    "Discarded Packets Due to Incorrect Primary Payload Length (for redundant packets)",
    "Discarded Packets Due to Channel Inactive",
    "Discarded Packets Due to Insufficient Memeory",
};

namespace {

// Statistics of the DSP's answer: word 2 + n of the answer is statistic n.
enum Stat : u32 {
    kInterpolative = 8,
    kJitterDiscard = 10,
    kTxVoice = 12,
    kTxSignal = 13,
    kTxNoise = 14,
    kRxVoice = 17,
    kRxSignal = 18,
    kRxNoise = 19,
    kOutOfSeq = 22,
    kBadHeader = 23,
    kLate = 24,
    kLost = 27,
    kDiscardFirst = 37,
    kDiscardLast = 42,
};
// Equals the size of name_of_stat; dispStat uses it to keep a longer answer from indexing past the
// names.
constexpr u32 kStats = 43;
// Has to stay at or below 255, because getVoiceStat takes the buffer size as a u8. 200 bytes hold
// the two leading words and 48 statistics, more than the 43 named.
constexpr u32 kAnswerMax = 200;

// Whether PreviousVoiceData of (slot, channel) holds a query's values.
bool g_havePrevious[NMS_STAT_SLOTS][ORZ_MAX_CHANNEL];

// Written by the DSP receive thread, read and cleared by the main thread.
std::mutex g_alarmLock;
// An entry counts only while used is set. checkDspAlarm copies the table with memcpy, so the entry
// type has to stay trivially copyable.
DspAlarmEntry DspAlarm[DSP_ALARMS];
// Entries in use, kept under the lock; the main loop reads it without.
VMB_TICK_STATE std::atomic<u8> g_alarmsStored{0};

// The value of an IE of at least want bytes, or null.
const u8 *ie_value(const u8 *list, u16 length, u8 id, u32 want)
{
    const u8 *e = search_ie(list, id, length);
    // The length test is what lets callers read up to want bytes without checking again. An
    // element that is present but too short is treated like an absent one.
    if (!e || kalip_ie_value_len(list, length, e) < want) return nullptr;
    // The value follows the identifier byte and the length byte.
    return e + 2;
}

int send_report(u8 code, u32 length, const u8 *data)
{
    return send_kalip_msg(call_id(0), code, (i32)length, data, str_kesp_ipaddr);
}

// Bytes 0-17 of a statistics report.
void report_head(u8 *r, const NmsStatSlot &s, u8 item, u8 dataLen)
{
    // The head is a row of elements, each an identifier, a length and that many value bytes. It
    // ends with the data element's own identifier and length, so the counters start at byte 18.
    r[0] = NMS_IE_MSID;
    r[1] = 4;
    std::memcpy(r + 2, &s.msid, 4);   // the request's bytes as they came
    r[6] = NMS_IE_STAT_ITEM;
    r[7] = 1;
    r[8] = item;
    r[9] = NMS_IE_STAT_PERIOD;
    r[10] = 1;
    r[11] = s.period;
    r[12] = NMS_IE_STAT_TIME;
    r[13] = 2;
    // Written before the sender raises reports_sent, so the first report of a request carries 0
    // and the second 1.
    put_be16(r + 14, s.reports_sent);
    r[16] = NMS_IE_STAT_DATA;
    r[17] = dataLen;
}

// The statistic n of an answer of len bytes (0 when it is not there).
u32 stat_of(const u8 *a, u32 len, u32 n)
{
    // Two words come before statistic 0. Statistic 12 is therefore at bytes 56 to 59 and is read
    // only from an answer of at least 60 bytes; a shorter one gives 0.
    const u32 off = 8 + 4 * n;
    return off + 4 <= len ? le32(a + off) : 0;
}

// The 8 report counters from a DSP answer.
void voice_values(const u8 *a, u32 len, u32 v[NMS_VOICE_COUNTERS])
{
    v[0] = stat_of(a, len, kTxVoice);
    v[1] = stat_of(a, len, kRxVoice);
    // Comfort noise of both directions shares one counter, while voice packets are kept apart.
    v[2] = stat_of(a, len, kTxNoise) + stat_of(a, len, kRxNoise);
    v[3] = stat_of(a, len, kOutOfSeq);
    v[4] = stat_of(a, len, kBadHeader);
    v[5] = stat_of(a, len, kLate);
    v[6] = stat_of(a, len, kLost);
    // Discards for whatever reason, statistics 37 to 42, become one counter. The comparison with
    // the previous query is then made on this sum and not on its parts.
    v[7] = 0;
    for (u32 n = kDiscardFirst; n <= kDiscardLast; n++) v[7] += stat_of(a, len, n);
}

// The drop figure of the console. It is wider than report counter 7: concealment, jitter buffer
// discards, late and lost packets are added to the discards 37 to 42.
u32 drop_sum(const u8 *a, u32 len)
{
    u32 sum = stat_of(a, len, kInterpolative) + stat_of(a, len, kJitterDiscard) + stat_of(a, len, kLate) +
              stat_of(a, len, kLost);
    for (u32 n = kDiscardFirst; n <= kDiscardLast; n++) sum += stat_of(a, len, n);
    return sum;
}

// Adds a fresh DSP query of the slot's channels to its sums. accmulateVoiceStat itself skips a
// channel without a connection, so connectedOnly leaves the sums as they are and merely spares
// such channels the trace line.
void accumulate_covered(u8 slot, bool connectedOnly, bool trace)
{
    const NmsStatSlot &s = NmsStatData[slot];
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        if (!(s.channel_mask & ChannelMask[ch])) continue;
        if (connectedOnly && chan_conn_id(ch) < 0) continue;
        if (trace && trace_switch(TR_NMS)) mt_printf("accmulateVoicestat(port(%d) index(%d))\r\n", ch, slot);
        accmulateVoiceStat(ch, slot);
    }
}

} // namespace

// ------------------------------------------------------------ requests

int checkStatData(u16 length, const u8 *elements)
{
    // These four elements are mandatory. _Schedule and the start functions read their values
    // without a null test, so they may run only after this check has passed.
    const bool msid = ie_value(elements, length, NMS_IE_MSID, 4) != nullptr;
    const bool item = ie_value(elements, length, NMS_IE_STAT_ITEM, 1) != nullptr;
    const bool period = ie_value(elements, length, NMS_IE_STAT_PERIOD, 1) != nullptr;
    const bool count = ie_value(elements, length, NMS_IE_STAT_TIME, 2) != nullptr;
    if (trace_switch(TR_NMS)) {
        if (!msid) mt_printf("NMS_IE_MSID is missing\r\n");
        if (!period) mt_printf("NMS_IE_STAT_PERIOD is missing\r\n");
        if (!count) mt_printf("NMS_IE_STAT_TIME is missing\r\n");
    }
    return msid && item && period && count;
}

// Gives the lowest free slot, zeroed, or -1. Neither argument is looked at. The slot is not
// reserved: it stays free until the caller sets active, so a caller that gives up need not hand it
// back.
int findStatBuffer(u8, u32)
{
    for (u8 slot = 0; slot < NMS_STAT_SLOTS; slot++) {
        if (!NmsStatData[slot].active) {
            clearStatBuffer(slot);
            return slot;
        }
    }
    return -1;
}

// Frees a slot and the counters behind it. The type decides which counters those are, so it has to
// be read before the slot itself is zeroed in the last step.
void clearStatBuffer(u8 slot)
{
    if (slot >= NMS_STAT_SLOTS) return;
    if (NmsStatData[slot].type == 1) {
        // Other packet requests share these counters but lose nothing: they are read from the
        // interface again before the next packet report.
        std::memset(&NmsPacketData, 0, sizeof NmsPacketData);
    } else if (NmsStatData[slot].type == 2) {
        std::memset(NmsVoiceData[slot], 0, sizeof NmsVoiceData[slot]);
        std::memset(tmpVoiceData[slot], 0, sizeof tmpVoiceData[slot]);
        std::memset(PreviousVoiceData[slot], 0, sizeof PreviousVoiceData[slot]);
        // Without this the next request in the slot would take the zeroed values for a real
        // earlier query.
        std::memset(g_havePrevious[slot], 0, sizeof g_havePrevious[slot]);
    }
    std::memset(&NmsStatData[slot], 0, sizeof NmsStatData[slot]);
}

static int _TakeSlot()
{
    const int slot = findStatBuffer(0, 0);
    if (slot < 0 && trace_switch(TR_NMS)) mt_printf("MAXIMUM NMS Stats over\r\n");
    return slot;
}

// Sets how often and how long the slot reports. The elements must have passed checkStatData, since
// the pointers are used untested.
static void _Schedule(NmsStatSlot &s, u16 length, const u8 *elements)
{
    const u8 *count = ie_value(elements, length, NMS_IE_STAT_TIME, 2);
    const u8 *period = ie_value(elements, length, NMS_IE_STAT_PERIOD, 1);
    // The count comes high byte first: bytes 1 and 44 give 300.
    s.report_cnt = (u16)(count[0] << 8 | count[1]);
    s.period = period[0];
    // Ten passes of nms_stat_cycle go to one unit of the period, so a period of 5 starts at 50.
    // The largest, 255, gives 2550 and fits the u16.
    s.countdown = (u16)(s.period * 10);
}

void startPacketStatGathering(u16 length, u8 *elements)
{
    if (trace_switch(TR_NMS)) mt_printf("start startPacketStatGathering!!!\r\n");
    if (!checkStatData(length, elements)) return;
    const int slot = _TakeSlot();
    if (slot < 0) return;
    NmsStatSlot &s = NmsStatData[slot];
    std::memcpy(&s.msid, ie_value(elements, length, NMS_IE_MSID, 4), 4);
    s.active = 1;
    _Schedule(s, length, elements);
    s.type = 1;
    // Packet counters belong to the interface and not to a channel; for this type the mask only
    // shows in the console listing.
    s.channel_mask = 0xFFFFFFFFu;
    // The first report goes out at once and counts towards report_cnt; the periodic ones follow
    // from nms_stat_cycle. The counters have to be read first, as Send_Packet_Stat sends what is
    // stored.
    accmulatePacketStat();
    Send_Packet_Stat((u8)slot);
}

void startVoiceStatGathering(u16 length, u8 *elements)
{
    if (trace_switch(TR_NMS)) mt_printf("start startVoiceStatGathering!!!\r\n");
    if (!checkStatData(length, elements)) return;
    const int slot = _TakeSlot();
    if (slot < 0) return;
    NmsStatSlot &s = NmsStatData[slot];
    // Without a target the channels are those of the list, as for target 0.
    const u8 *t = ie_value(elements, length, NMS_IE_STAT_TARGET, 1);
    const u8 target = t ? t[0] : 0;
    if (target >= NMS_TARGETS) {
        if (trace_switch(TR_NMS)) mt_printf("NMS_IE_STAT_TARGET(%x) is invalid\r\n", target);
        // The slot was not made active yet, so leaving here keeps it free.
        return;
    }
    std::memcpy(&s.msid, ie_value(elements, length, NMS_IE_MSID, 4), 4);
    s.active = 1;
    s.target = target;
    if (trace_switch(TR_NMS)) mt_printf("NMS_IE_STAT_TARGET is %d\r\n", target);
    if (target == NMS_TARGET_ALL) {
        s.channel_mask = 0xFFFFFFFFu;
    } else if (const u8 *e = search_ie(elements, NMS_IE_STAT_PORTS, length)) {
        const u16 n = kalip_ie_value_len(elements, length, e);
        // The list ends at the first number that is not a channel, and numbers after it are not
        // taken. The mask starts at 0 from findStatBuffer, so without a list no channel is covered
        // and the counters stay 0.
        for (u16 i = 0; i < n && e[2 + i] < ORZ_MAX_CHANNEL; i++) {
            s.channel_mask |= ChannelMask[e[2 + i]];
            if (trace_switch(TR_NMS)) mt_printf("selectport(%d)  NmsStatData[index].Channel =%x\r\n", e[2 + i], s.channel_mask);
        }
    }
    _Schedule(s, length, elements);
    s.type = 2;
    // With no earlier query in this slot, the values the DSP holds now are added whole. The first
    // report therefore includes what the connections had counted before the request.
    accumulate_covered((u8)slot, false, false);
    Send_Voice_Stat((u8)slot);
}

// Ends a request before its count is reached. A last report with fresh values goes out first,
// because clearing the slot wipes its sums.
void stopStatGathering(u16 length, u8 *elements)
{
    if (trace_switch(TR_NMS)) mt_printf("stop stopStatGathering!!!\r\n");
    const u8 *msid = ie_value(elements, length, NMS_IE_MSID, 4);
    if (!msid) {
        if (trace_switch(TR_NMS)) mt_printf("NMS_IE_MSID is missing\r\n");
        return;
    }
    for (u8 slot = 0; slot < NMS_STAT_SLOTS; slot++) {
        NmsStatSlot &s = NmsStatData[slot];
        // The identifier is compared as raw bytes, as it was stored. Just one slot is ended per
        // call, the lowest active one that matches.
        if (!s.active || std::memcmp(&s.msid, msid, 4) != 0) continue;
        if (s.type == 1) {
            accmulatePacketStat();
            Send_Packet_Stat(slot);
        } else if (s.type == 2) {
            accumulate_covered(slot, false, false);
            Send_Voice_Stat(slot);
        }
        clearStatBuffer(slot);
        return;
    }
}

VMB_TICK_PATH bool nms_stat_pending()
{
    // The alarm count is looked at first, since alarms have to be served even when no statistics
    // request is active.
    if (g_alarmsStored.load(std::memory_order_acquire) != 0) return true;
    for (const NmsStatSlot &s : NmsStatData)
        if (s.active) return true;
    return false;
}

// One pass of the timed service: alarms first, then the slots whose countdown runs out in this
// pass. A slot is counted down once per call, so the rate of the calls sets the length of a
// period.
void nms_stat_cycle()
{
    checkDspAlarm();
    for (u8 slot = 0; slot < NMS_STAT_SLOTS; slot++) {
        NmsStatSlot &s = NmsStatData[slot];
        if (!s.active) continue;
        s.countdown--;
        if (s.countdown != 0) continue;
        if (s.type == 1) {
            accmulatePacketStat();
            Send_Packet_Stat(slot);
        } else if (s.type == 2) {
            accumulate_covered(slot, true, true);
            Send_Voice_Stat(slot);
        }
        s.countdown = (u16)(s.period * 10);
        // The report sent at the start is included in reports_sent. With a period of 1 and a count
        // of 3, reports go out at the start, at pass 10 and at pass 20, where 3 >= 3 frees the
        // slot.
        if (s.reports_sent >= s.report_cnt) clearStatBuffer(slot);
    }
}

// ------------------------------------------------------------ counters

const char *get_name(char *name, const char *line)
{
    // Copies the interface name in front of the colon into name, which must hold 128 bytes, and
    // returns where the counters start. An empty name tells the caller that the line has none, as
    // with the header lines of the table.
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    const char *end = p;
    while (*end && *end != ':' && !std::isspace((unsigned char)*end)) end++;
    if (*end != ':') {
        name[0] = 0;
        return *p ? p + 1 : p;
    }
    // An alias: digits and a second ':' ("eth0:1: ...").
    const char *q = end + 1;
    while (std::isdigit((unsigned char)*q)) q++;
    // Digits count as an alias only when a colon follows them. "eth0:1: 5" gives "eth0:1", but in
    // "eth0:1234 5" the digits run into a space, so the name is "eth0" and 1234 remains as the
    // first counter.
    if (*q == ':') end = q;
    const size_t n = (size_t)(end - p);
    // Leaves room for the terminator: 127 characters are the longest name taken.
    if (n >= 128) {
        name[0] = 0;
        return p + 1;
    }
    std::memcpy(name, p, n);
    name[n] = 0;
    return end + 1;
}

// Replaces the stored packet counters by the totals of eth0. When the table cannot be opened or
// has no complete eth0 line, the values of the last successful read stay.
void getPacketStat()
{
    FILE *f = board_netdev_open();
    if (!f) return;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        char name[128];
        const char *rest = get_name(name, line);
        if (std::strcmp(name, "eth0") != 0) continue;
        // Sixteen counters; a line cut short changes nothing.
        unsigned long long v[16];
        int n = 0;
        const char *p = rest;
        for (; n < 16; n++) {
            char *e = nullptr;
            v[n] = std::strtoull(p, &e, 10);
            // strtoull leaves its end pointer at the start when it finds no number, which is how
            // the end of a short line shows.
            if (e == p) break;
            p = e;
        }
        if (n < 16) break;
        NmsPacketCounters &c = NmsPacketData;
        // The order is that of the Linux network device table: eight receive columns, then eight
        // transmit columns. Bytes and packets keep the full width; the others are cut to their low
        // 32 bits.
        c.rx_bytes = v[0];
        c.rx_packets = v[1];
        c.rx_errors = (u32)v[2];
        c.rx_dropped = (u32)v[3];
        c.rx_fifo = (u32)v[4];
        c.rx_frame = (u32)v[5];
        c.rx_compressed = (u32)v[6];
        c.rx_multicast = (u32)v[7];
        c.tx_bytes = v[8];
        c.tx_packets = v[9];
        c.tx_errors = (u32)v[10];
        c.tx_dropped = (u32)v[11];
        c.tx_fifo = (u32)v[12];
        c.collisions = (u32)v[13];
        c.carrier = (u32)v[14];
        c.tx_compressed = (u32)v[15];
        if (trace_switch(TR_NMS)) {
            mt_printf(" rx : %Lu / %Lu / %u\n", (unsigned long long)c.rx_packets, (unsigned long long)c.rx_bytes,
                      c.rx_dropped);
            mt_printf(" tx : %Lu / %Lu / %u\n", (unsigned long long)c.tx_packets, (unsigned long long)c.tx_bytes,
                      c.tx_dropped);
        }
        break;
    }
    std::fclose(f);
}

// Despite the running sums of the voice side, nothing is added here: the interface's own totals
// replace the stored ones.
void accmulatePacketStat() { getPacketStat(); }

// Asks the DSP for the statistics of a channel's connection and returns the length of the answer
// in buf, or 0 when there is none to use. Callers test for 0 before they touch the buffer.
u32 getVoiceStat(u8 ch, u8 *buf, u8 size)
{
    if (ch >= ORZ_MAX_CHANNEL || !buf) return 0;
    u8 cmd[8] = {8, 0, 14, 1, 0, 0, 0, 0};
    SGtlMsg m{};
    m.usTypeFlags = 11;
    m.usFifoSize = sizeof cmd;
    m.uiFifoLen = sizeof cmd;
    m.pucFifo = cmd;
    std::memset(buf, 0, size);
    // In and out: the room in buf before the call, the length of the answer after it.
    u32 len = size;
    const i32 r = VDL_PassThru((u32)chan_conn_id(ch), 0, &m, nullptr, buf, &len);
    // A pending request is not taken as a failure; the length decides then. An answer of 4 bytes
    // or less holds no statistic.
    if ((r != 0 && r != VDL_REQ_PENDING) || len <= 4) return 0;
    return len;
}

// Adds to the slot's sums what the channel counted since the slot's last query. A failed query
// changes neither the sums nor the previous values, so the next good one still covers the whole
// gap.
void accmulateVoiceStat(u8 ch, u8 slot)
{
    if (ch >= ORZ_MAX_CHANNEL || chan_conn_id(ch) < 0) return;
    if (slot >= NMS_STAT_SLOTS) {
        if (trace_switch(TR_NMS)) mt_printf("NMS Stats index(%d) over\r\n", slot);
        return;
    }
    u8 a[kAnswerMax];
    const u32 len = getVoiceStat(ch, a, sizeof a);
    if (!len) return;
    u32 v[NMS_VOICE_COUNTERS];
    voice_values(a, len, v);
    u32 *prev = PreviousVoiceData[slot][ch];
    for (int k = 0; k < NMS_VOICE_COUNTERS; k++) {
        // A counter below its last value was restarted by the DSP: all of
        // it is new.
        const bool since = g_havePrevious[slot][ch] && v[k] >= prev[k];
        // With 100 before and 130 now, 30 is added. If the next query gives 20, the counter was
        // restarted and 20 is added, making 50 where a plain difference would have wrapped round
        // to a huge number.
        NmsVoiceData[slot][k] += since ? v[k] - prev[k] : v[k];
        prev[k] = v[k];
    }
    g_havePrevious[slot][ch] = true;
}

// Makes the next query of this channel count in full, as a first one does. What is already in the
// slot's sums stays.
void clearPreviousVoiceStat(u8 slot, u8 ch)
{
    if (slot >= NMS_STAT_SLOTS || ch >= ORZ_MAX_CHANNEL) return;
    std::memset(PreviousVoiceData[slot][ch], 0, sizeof PreviousVoiceData[slot][ch]);
    g_havePrevious[slot][ch] = false;
}

// Writes a number of 2, 4 or 8 bytes with the high byte first, whatever the byte order of the
// host. Any other size leaves dst untouched.
void Host2Net(u8 *dst, const void *src, u32 size)
{
    u64 v = 0;
    if (size == 2) {
        u16 x;
        std::memcpy(&x, src, 2);
        v = x;
    } else if (size == 4) {
        u32 x;
        std::memcpy(&x, src, 4);
        v = x;
    } else if (size == 8) {
        std::memcpy(&v, src, 8);
    } else {
        return;
    }
    // Shifting the value gives the order: for size 4, byte 0 is v >> 24 and byte 3 is v >> 0, so
    // 0x01020304 becomes 1, 2, 3, 4.
    for (u32 i = 0; i < size; i++) dst[i] = (u8)(v >> (8 * (size - 1 - i)));
}

// ------------------------------------------------------------ reports

int Send_Packet_Stat(u8 slot)
{
    if (slot >= NMS_STAT_SLOTS) return -1;
    NmsStatSlot &s = NmsStatData[slot];
    u8 r[NMS_PACKET_REPORT_LEN];
    // 80 data bytes: four counters of 8 bytes and twelve of 4, which is 32 + 48. Adding a counter
    // means changing this length and NMS_PACKET_REPORT_LEN together.
    report_head(r, s, NMS_STAT_PACKET, 80);
    const NmsPacketCounters &c = NmsPacketData;
    u8 *p = r + 18;
    auto put64 = [&](u64 v) {
        Host2Net(p, &v, 8);
        p += 8;
    };
    auto put32 = [&](u32 v) {
        Host2Net(p, &v, 4);
        p += 4;
    };
    put64(c.rx_packets);
    put64(c.rx_bytes);
    for (u32 v : {c.rx_errors, c.rx_dropped, c.rx_fifo, c.rx_frame, c.rx_compressed, c.rx_multicast}) put32(v);
    put64(c.tx_packets);
    put64(c.tx_bytes);
    for (u32 v : {c.tx_errors, c.tx_dropped, c.tx_fifo, c.collisions, c.carrier, c.tx_compressed}) put32(v);
    // Raised whether or not the sending succeeds, so a report that could not be sent still uses up
    // one of the count.
    s.reports_sent++;
    return send_report(KLP_EVT_STAT_REPORT, sizeof r, r);
}

int Send_Voice_Stat(u8 slot)
{
    if (slot >= NMS_STAT_SLOTS) return -1;
    NmsStatSlot &s = NmsStatData[slot];
    u8 r[NMS_VOICE_REPORT_LEN];
    // Eight counters of 4 bytes make the 32. The sums are sent and kept, so each report of a
    // request carries the total since its start and not the part of one period.
    report_head(r, s, NMS_STAT_VOICE, 32);
    for (int k = 0; k < NMS_VOICE_COUNTERS; k++) put_be32(r + 18 + 4 * k, NmsVoiceData[slot][k]);
    s.reports_sent++;
    return send_report(KLP_EVT_STAT_REPORT, sizeof r, r);
}

int Send_Line_Status()
{
    // Fourteen fixed bytes, then a byte per channel from index 14: 1 with a connection, 0 without.
    u8 r[NMS_LINE_REPORT_LEN] = {1, 1, 1, 2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 3, 1, 1, 4, 8};
    for (int ch = 0; ch < ORZ_MAX_CHANNEL; ch++) r[14 + ch] = chan_conn_id(ch) >= 0 ? 1 : 0;
    return send_report(KLP_EVT_LINE_STATUS, sizeof r, r);
}

void Send_DSPAlarm(u8 kind, u8 detail, u16 code)
{
    // The code goes out high byte first: 0x0409 would be sent as 4, 9.
    const u8 r[DSP_ALARM_REPORT_LEN] = {1, 1, kind, 2, 1, detail, 3, 2, (u8)(code >> 8), (u8)code};
    send_report(KLP_EVT_DSP_ALARM, sizeof r, r);
}

// ------------------------------------------------------------ alarms

u8 saveDspAlarm(u8 kind, u8 detail, u16 code)
{
    u8 before = 0;
    {
        std::lock_guard<std::mutex> g(g_alarmLock);
        DspAlarmEntry *free_entry = nullptr;
        for (DspAlarmEntry &a : DspAlarm) {
            if (!a.used) {
                free_entry = &a;
                break;
            }
        }
        // A full table drops the new alarm and keeps the older ones; the 0 tells the caller.
        if (!free_entry) return 0;
        free_entry->kind = kind;
        free_entry->detail = detail;
        free_entry->code = code;
        free_entry->used = 1;
        // fetch_add gives the count before this alarm. Only the step from 0 needs a ring, since
        // with alarms already waiting nms_stat_pending is true anyway.
        before = g_alarmsStored.fetch_add(1, std::memory_order_release);
    }
    // The main loop sleeps through statistics ticks while nothing is stored.
    if (before == 0) main_loop_ring();
    return 1;
}

void clearDspAlarm(u8 entry)
{
    if (entry >= DSP_ALARMS) return;
    std::lock_guard<std::mutex> g(g_alarmLock);
    // Clearing an unused entry must not lower the count: at 0 it would wrap to 255 and keep the
    // main loop believing that alarms wait.
    if (DspAlarm[entry].used) g_alarmsStored.fetch_sub(1, std::memory_order_relaxed);
    DspAlarm[entry] = DspAlarmEntry{};
}

void checkDspAlarm()
{
    // A local copy lets the sending run without the lock, so the DSP receive thread is not held up
    // in saveDspAlarm by it.
    DspAlarmEntry taken[DSP_ALARMS];
    {
        // Taken and cleared at once; sent after the lock is let go.
        std::lock_guard<std::mutex> g(g_alarmLock);
        std::memcpy(taken, DspAlarm, sizeof taken);
        for (DspAlarmEntry &a : DspAlarm) a = DspAlarmEntry{};
        // Set under the same lock as the table, so an alarm stored right afterwards finds 0 and
        // rings the main loop again.
        g_alarmsStored.store(0, std::memory_order_relaxed);
    }
    for (const DspAlarmEntry &a : taken)
        if (a.used) Send_DSPAlarm((u8)a.kind, a.detail, a.code);
}

void makeAlertIND(u16 code)
{
    const u16 p[2] = {code, 0};
    // The request stands first in the condition so that it is made whether or not tracing is on;
    // the switch decides only about the message.
    if (vdl_sendPassThruData(dsp_dev_id(), 6, 0, 0xFFFF, 0x0409, p, 2, nullptr) != 0 && trace_switch(TR_NMS))
        mt_printf("Alert Generation fail.!!!\r\n");
}

// ------------------------------------------------------------ console

void dispNmsStatBuffer()
{
    for (int k = 0; k < NMS_STAT_SLOTS; k++) {
        const NmsStatSlot &s = NmsStatData[k];
        if (!s.active) continue;
        mt_printf("\r\n");
        mt_printf("NmsStatData[%02d].MSID   = %x\r\n", k, s.msid);
        mt_printf("              Target   = %x\r\n", s.target);
        mt_printf("              Period   = %d\r\n", s.period);
        mt_printf("              Count    = %d\r\n", s.report_cnt);
        mt_printf("              Report   = %d\r\n", s.reports_sent);
        mt_printf("              Timer    = %d\r\n", s.countdown);
        mt_printf("              channel  = %x\r\n", s.channel_mask);
        mt_printf("              Type     = %d\r\n", s.type);
        mt_printf("\r\n");
        if (s.type == 1) {
            mt_printf("NmsPacketData[%02d].RxPkts = %Lu\r\n", k, (unsigned long long)NmsPacketData.rx_packets);
            mt_printf("                  TxPkts = %Lu\r\n", (unsigned long long)NmsPacketData.tx_packets);
        } else if (s.type == 2) {
            mt_printf("NmsVoiceData[%02d].RxPkts = %d\r\n", k, NmsVoiceData[k][1]);
            mt_printf("                 TxPkts = %d\r\n", NmsVoiceData[k][0]);
            mt_printf("tmpVoiceData[%02d].RxPkts = %d\r\n", k, tmpVoiceData[k][1]);
            mt_printf("                 TxPkts = %d\r\n", tmpVoiceData[k][0]);
        }
    }
    mt_printf("\r\n\r\n");
}

// Prints the statistics of a channel. With continuous at 1 it first shows a row a second, and it
// does not return until the connection is gone, so the calling thread is held for that time.
void dispStat(u8 ch, u8 continuous)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    static const char kDashes[] = "--------------------------------------------------------";
    u8 a[kAnswerMax] = {};
    u32 len = 0;
    mt_printf("\r\n[STAT] Voice Packet Statistics for Channel %d\r\n", ch);
    if (continuous == 1) {
        mt_printf("%s\r\n", kDashes);
        mt_printf("|  Tx Pkt  | Tx  Cpkt |  Rx Pkt  | Rx  Cpkt | Drop Pkt |\r\n");
        mt_printf("%s\r\n", kDashes);
        // A row a second while the channel keeps its connection.
        for (u32 rows = 0; chan_conn_id(ch) >= 0;) {
            u8 b[kAnswerMax];
            if (const u32 n = getVoiceStat(ch, b, sizeof b)) {
                // Good answers are kept in a, so the full list after the loop shows the last one
                // even though the connection can no longer be queried.
                std::memcpy(a, b, n);
                len = n;
                mt_printf("| %08u | %08u | %08u | %08u | %08u |\r", stat_of(a, len, kTxVoice),
                          stat_of(a, len, kTxSignal), stat_of(a, len, kRxVoice), stat_of(a, len, kRxSignal),
                          drop_sum(a, len));
                // Rows end in a carriage return alone and overwrite each other; a line feed after
                // every 60th leaves one row a minute standing.
                if (++rows % 60 == 0) mt_printf("\r\n");
            } else {
                mt_printf("\r\n%s\r\n", kDashes);
            }
            msleep(1000);
        }
    } else {
        len = getVoiceStat(ch, a, sizeof a);
    }
    u32 n = len / 4;
    // Two leading words and 43 statistics: at most 45 words, so the last name used is
    // name_of_stat[42].
    if (n > kStats + 2) n = kStats + 2;
    // Word 4 is statistic 2, the call timer, so the format revision and the reserved word are left
    // out. The printed numbers start at 1: a full answer gives 01 to 41, and the total drop count
    // follows as 42.
    u32 i = 4;
    for (; i < n; i++) mt_printf("%02d. %-82s : %u\r\n", i - 3, name_of_stat[i - 2], le32(a + 4 * i));
    if (n != 0) mt_printf("%02d. %-82s : %u\r\n", i - 3, "Total drop count", drop_sum(a, len));
}
