// Builders of MSP commands: one function code each, sent at once through
// the request engine or appended to a multi-command message (last argument).
#pragma once
#include "dsp/vdl_priv.h"

// Declares command builders that share one shape: the channel comes first, the command's values
// follow, and an i32 status comes back. Those down to VCORE_SetToneRelayOptions end with an
// SGtlMsg pointer, while the later ones have no such argument. Option blocks mostly arrive as bare
// pointers without a length, so a block of the wrong size still compiles and the caller must
// supply the full one.
i32 VCORE_VoipVopena(SChnl *ch, const SVopena *p, SGtlMsg *multi);
i32 VCORE_VoipVceopt(SChnl *ch, const u8 *opt24, SGtlMsg *multi);
i32 VCORE_VoipDtmfOpt(SChnl *ch, const u8 *opt6, SGtlMsg *multi);
i32 VCORE_SetFaxOptions(SChnl *ch, const u8 *opt9, SGtlMsg *multi);
i32 VCORE_VoipDgain(SChnl *ch, const i32 *gain2, SGtlMsg *multi);
i32 VCORE_VoipEchoCancel(SChnl *ch, const u8 *opt11, SGtlMsg *multi);
i32 VCORE_VoipJbopt(SChnl *ch, const u16 *jb6, SGtlMsg *multi);
i32 VCORE_SetFaxLvl(SChnl *ch, u8 level, SGtlMsg *multi);
i32 VCORE_SetToneCtrlOptions(SChnl *ch, const u8 *opt8, SGtlMsg *multi);
i32 VCORE_SetToneRelayOptions(SChnl *ch, const u8 *opt3, SGtlMsg *multi);

i32 VCORE_ToneOff(SChnl *ch, u16 value);
i32 VCORE_SendNteCmd(SChnl *ch, u32 payload, u32 second, u16 third, u16 fourth, u16 fifth);
i32 VCORE_PlTypSet(SChnl *ch, u8 direction, u8 dspCodec, u8 payloadType);
i32 VCORE_CNDStop(SChnl *ch);
i32 VCORE_CNDDETCtrlSend(SChnl *ch, u8 enable);
i32 VCORE_SetChnlMode(SChnl *ch, u8 mode, const u8 *opt);
i32 VCORE_SetMediaHost(SChnl *ch, u8 value);
i32 VCORE_SetFlowControl(SChnl *ch);
// Keeps a byte pointer together with its length for VCORE_SendData. The struct has no destructor
// and frees nothing, so ownership of pucData stays outside it.
struct SDataDesc {
    u32 uiLen;
    u8 ucExtHdr;
    const u8 *pucData;
};
i32 VCORE_SendData(SChnl *ch, u16 fc, const SDataDesc *d);
i32 VCORE_SendDataInd(SChnl *ch, u16 fc);
i32 VCORE_SPUFeatureControl(SChnl *supv);
i32 VCORE_EnableARP(SChnl *supv);
i32 VCORE_EnableMultiCmds(SChnl *supv, u8 enable);
// The entry count is a u8, so one call names at most 255 entries; an argument of 256 would wrap to
// 0.
i32 VCORE_SetIpAddrList(SChnl *supv, const u8 *addrs, u8 count);
i32 VCORE_IpServiceConfig(SChnl *supv, u8 first, u8 second);
i32 VCORE_SetIpAddr(SChnl *supv, u32 ip);
i32 VCORE_EnableICMP(SChnl *supv);
i32 VCORE_TdmEnableBus(SChnl *supv, u8 value);
i32 VCORE_SetupTdmParam(SChnl *supv, const u8 *entry20);
i32 VCORE_SelectTdm(SChnl *supv, const u8 *tdm);
i32 VCORE_CreateConf(SChnl *supv, u8 b0, u8 b1);
i32 VCORE_DestroyConf(SChnl *supv, u16 confId);
i32 VCORE_CreatePart(SChnl *ch, u8 type, u16 v1, u16 v2);
i32 VCORE_DestroyPart(SChnl *supv, u16 partChnl, u16 value);
i32 VCORE_MuteParticipant(SChnl *supv, u16 first, u16 second, u16 third);
i32 VCORE_HoldParticipant(SChnl *supv, u8 first, u16 second, u16 third, u16 fourth);
i32 VCORE_ConfSetDTS(SChnl *supv, u16 confId, const u8 *dts24);
i32 VCORE_ConfSetPartDgain(SChnl *supv, u8 b0);
// Both addresses have the same pointer type, so exchanging them compiles silently; the source goes
// first.
i32 VCORE_SendEthMacAddr(SChnl *ch, const u8 *srcMac, const u8 *dstMac);
i32 VCORE_SetIpHdrChnl(SChnl *ch, const u8 *ipUdp);
i32 VCORE_StartTonGen(SChnl *ch, const u8 *tone);
i32 VCORE_PartAGCSET(SChnl *ch, const u8 *rec16);
i32 VCORE_VoipRPPH(SChnl *ch, const u8 *rec14);
