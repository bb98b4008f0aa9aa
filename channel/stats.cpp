// Statistics request slots and DSP alarms, served by the timed service.
#include "channel/channel.h"

#include <cstring>

NmsStatSlot NmsStatData[NMS_STAT_SLOTS];
const u32 ChannelMask[ORZ_MAX_CHANNEL] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// No DSP alarm is stored until the DSP event path reports one.
void checkDspAlarm() {}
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
