// Statistics requests of the call server's network management (packet
// counters of eth0, voice counters of DSP channels), their periodic reports,
// the line status and the DSP alarms; all on the main thread except
// saveDspAlarm, which the DSP receive thread calls.
#pragma once
#include "board/types.h"
#include "channel/channel.h"

constexpr int NMS_VOICE_COUNTERS = 8;
constexpr int DSP_ALARMS = 10;
constexpr u32 NMS_PACKET_REPORT_LEN = 98;
constexpr u32 NMS_VOICE_REPORT_LEN = 50;
constexpr u32 NMS_LINE_REPORT_LEN = 22;
constexpr u32 DSP_ALARM_REPORT_LEN = 10;

// The last counters read for eth0, in the order of the packet report.
struct NmsPacketCounters {
    u64 rx_packets, rx_bytes;
    u32 rx_errors, rx_dropped, rx_fifo, rx_frame, rx_compressed, rx_multicast;
    u64 tx_packets, tx_bytes;
    u32 tx_errors, tx_dropped, tx_fifo, collisions, carrier, tx_compressed;
};
const NmsPacketCounters &nms_packet_counters();
// The 43 statistics of a DSP voice statistics answer.
extern const char *const name_of_stat[43];

struct DspAlarmEntry {
    u8 used;
    u16 kind;
    u8 detail;
    u16 code;
};

// 1 when the IEs 1, 3, 4 and 5 of a request are there.
int checkStatData(u16 length, const u8 *elements);
// The first slot not in use, cleared; -1 when all 5 serve requests.
int findStatBuffer(u8 type, u32 msid);
void getPacketStat();
// The DSP's voice statistics answer of a channel into buf: its length when
// above 4, else 0.
u32 getVoiceStat(u8 ch, u8 *buf, u8 size);
// Forgets the last values of a channel in a slot, so that a connection made
// again counts from its own start.
void clearPreviousVoiceStat(u8 slot, u8 ch);
// The statistics cycle of the timed service: alarms, then every slot.
void nms_stat_cycle();
// The cycle has work: an alarm is stored or a slot serves a request. The
// first alarm stored rings the main loop.
bool nms_stat_pending();

int Send_Line_Status();
void Send_DSPAlarm(u8 kind, u8 detail, u16 code);
void clearDspAlarm(u8 entry);
// Interface name of a line of the interface counters file ("eth0:1" for an
// alias) into name (128 bytes); the text behind the name's ':'.
const char *get_name(char *name, const char *line);
// A number of size 2, 4 or 8 bytes as big-endian bytes.
void Host2Net(u8 *dst, const void *src, u32 size);
void makeAlertIND(u16 code);

// Console displays.
void dispNmsStatBuffer();
// With continuous 1 a row each second while the channel stays connected.
void dispStat(u8 ch, u8 continuous);
