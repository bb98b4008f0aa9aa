// Statistics request slots and DSP alarms, served by the timed service.
#include "channel/channel.h"

#include <cstring>
#include <mutex>

NmsStatSlot NmsStatData[NMS_STAT_SLOTS];
const u32 ChannelMask[ORZ_MAX_CHANNEL] = {0x80000000u >> 0, 0x80000000u >> 1, 0x80000000u >> 2, 0x80000000u >> 3,
                                         0x80000000u >> 4, 0x80000000u >> 5, 0x80000000u >> 6, 0x80000000u >> 7};

namespace {
// Alarms kept between two statistics cycles; written on the DSP receive
// thread, read on the main thread.
constexpr int kAlarms = 10;
struct DspAlarm {
    u8 kind, detail;
    u16 code;
};
std::mutex g_alarmLock;
DspAlarm g_alarms[kAlarms];
int g_alarmCount;
} // namespace

void saveDspAlarm(u8 kind, u8 detail, u16 code)
{
    std::lock_guard<std::mutex> g(g_alarmLock);
    if (g_alarmCount < kAlarms) g_alarms[g_alarmCount++] = DspAlarm{kind, detail, code};
}

// The alarm reports to the call server come with the statistics reports;
// until then a cycle only empties the table.
void checkDspAlarm()
{
    std::lock_guard<std::mutex> g(g_alarmLock);
    g_alarmCount = 0;
}
void accmulatePacketStat() {}
void accmulateVoiceStat(u8, u8) {}
void Send_Packet_Stat(u8) {}
void Send_Voice_Stat(u8) {}

void clearStatBuffer(u8 slot)
{
    if (slot < NMS_STAT_SLOTS)
        memset(&NmsStatData[slot], 0, sizeof NmsStatData[slot]);
}

// Statistics requests are taken once the DSP's counters are read.
void startPacketStatGathering(u16, u8 *) {}
void startVoiceStatGathering(u16, u8 *) {}
void stopStatGathering(u16, u8 *) {}
void Send_Line_Status(u8 *, u16) {}
