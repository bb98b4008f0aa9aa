// Settings of an existing connection: voice coding (codec, packet interval,
// payload types, SSRC, echo canceller, NTE), T.38 fax options, and the IP
// and UDP header of its voice packets.
#pragma once
#include <cstddef>

#include "dsp/vdl.h"

// IP and UDP addressing of a connection. Addresses and ports hold their
// bytes in network order; they go into the header image as they are.
struct SVdlConnIpParams {
    u32 uiDestIp;
    u16 usDestUdp;
    u32 uiSrcIp;
    u16 usSrcUdp;
};

// Fax handling of a connection (20 bytes).
struct SVdlT38Options {
    u8 ucKeepCurrent;     // not 0: fax options and level stay as they are
    u8 aucUnused[3];
    u8 aucFaxOpt[12];     // nine option bytes, then three that belong to the field
    u8 ucFaxLvl;          // 0 to 15
    u8 ucAutoT38;         // VoIP: switch to T.38 by itself on a fax event
    u16 usAutoT38Mask;    // VoIP: the fax events that switch (bit 0 local CNG ...)
};
static_assert(offsetof(SVdlT38Options, aucFaxOpt) == 4 && offsetof(SVdlT38Options, ucFaxLvl) == 16 &&
                  offsetof(SVdlT38Options, usAutoT38Mask) == 18 && sizeof(SVdlT38Options) == 20,
              "T.38 option record layout");

// Voice coding. Codec indexes 0 to 31 are the library's own numbering;
// direction 0 sending, 1 receiving, 2 both.
i32 VDL_SetCodecType(u32 uiConnId, u8 ucCodec, SVdlRequest *pstReq);
i32 VDL_SetPacketInterval(u32 uiConnId, u8 ucInterval, SVdlRequest *pstReq);
i32 VDL_SetPayloadType(u32 uiConnId, u8 ucCodec, u8 ucPayloadType, u8 ucDir, SVdlRequest *pstReq);
i32 VDL_SetRtpSsrcHeader(u32 uiConnId, u32 uiSSRC, SVdlRequest *pstReq);
i32 VDL_EchoCancellorReset(u32 uiConnId, SVdlRequest *pstReq);
i32 VDL_SendNteEvent(u32 uiConnId, u32 uiA, u16 usB, u16 usC, u32 uiD, u16 usE, SVdlRequest *pstReq);

// Fax options: sent to a FoIP connection when they differ from its own,
// kept for a later switch to T.38 on a VoIP connection.
i32 VDL_ConfigureT38Options(u32 uiConnId, const SVdlT38Options *pstOpt, SVdlRequest *pstReq);

// The IP/UDP header of the connection's packets: whole, or in two parts
// completed with the device's own address.
i32 VDL_SetConnIpParams(u32 uiConnId, const SVdlConnIpParams *pstIp, SVdlRequest *pstReq);
i32 VDL_SetConnDestIpUdp(u32 uiConnId, u32 uiDestIp, u32 uiDestUdp, SVdlRequest *pstReq);
i32 VDL_SetConnSrcUdp(u32 uiConnId, u16 usSrcUdp, SVdlRequest *pstReq);
