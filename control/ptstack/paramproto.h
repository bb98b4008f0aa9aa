// Parameter protocol between devices of the telephone system: sub-control
// packets of sub-protocol 2 with a header of seven elements naming the
// session, the destination and the sender. Message layout, builders,
// parsers, the board's device type and the session state.
#pragma once
#include "board/types.h"

constexpr u8 PARAM_SUBPROTO = 2;
// Message codes: high nibble the exchange, low nibble 1/2 request, 4/8 reply.
enum : u8 {
    PARAM_PRESENCE_REQ = 0x11,
    PARAM_PRESENCE_REP = 0x14,
    PARAM_SESSION_START_REQ = 0x21,
    PARAM_SESSION_START_REP = 0x24,
    PARAM_SESSION_END_REQ = 0x22,
    PARAM_SESSION_END_REP = 0x28,
    PARAM_VALUE_SET_REQ = 0x41,
    PARAM_VALUE_SET_REP = 0x44,
    PARAM_VALUE_GET_REQ = 0x42,
    PARAM_VALUE_GET_REP = 0x48,
    PARAM_RESTART_REQ = 0x82,
    PARAM_RESTART_REP = 0x88
};
// Header element types 49..55, the status elements and the value elements.
enum : u8 {
    PARAM_TLV_SESSION_ID = 49,
    PARAM_TLV_DST_DEVTYPE = 50,
    PARAM_TLV_DST_MAC = 51,
    PARAM_TLV_DST_IP = 52,
    PARAM_TLV_SRC_DEVTYPE = 53,
    PARAM_TLV_SRC_MAC = 54,
    PARAM_TLV_SRC_IP = 55,
    PARAM_TLV_REQ_STATUS = 17,
    PARAM_TLV_REP_STATUS = 33,
    PARAM_TLV_VALUE_FIRST = 65,
    PARAM_TLV_VALUE_LAST = 69
};
constexpr u32 PARAM_HDR_LEN = 40;
constexpr u32 PARAM_MSG_LEN = 2 + PARAM_HDR_LEN + 3;
constexpr u16 PARAM_SEQ_MAX = 65520;

int ptPktCmnInitParamVars();
// Destination address in host order; status 1 writes "accepted" (0).
u32 ptPktCmnMakeParamGeneralMsg(u8 *buffer, u8 request, u8 code, u16 sessionId, u16 dstDevType,
                                const u8 *dstMac, u32 dstIp, u8 status);
u32 ptPktCmnMakeParamPresenceMsg(u8 *buffer, u8 status, u8 request);
u32 ptPktCmnMakeParamSessionStartMsg(u8 *buffer, u8 status, u8 request);
u32 ptPktCmnMakeParamSessionEndMsg(u8 *buffer, u8 status, u8 request);
u32 ptPktCmnMakeParamRestartMsg(u8 *buffer, u8 status, u8 request);
u32 ptPktCmnMakeParamCommonValueSetMsg(u8 *buffer, u8 status, u8 request);
u32 ptPktCmnMakeParamCommonValueGetMsg(u8 *buffer, u8 status, u8 request);
// Numbers in network order.
u32 ptPktCmnSetParamHeader(u8 *at, u16 sessionId, u16 dstDevType, const u8 *dstMac, u32 dstIp,
                           u16 ownDevType, const u8 *ownMac, u32 ownIp);
// Reads header elements (types 49..55, each of its own length) from a list
// of `length` bytes; the bytes read. Out pointers may be null; numbers are
// converted to host order when convert is set.
u32 ptPktCmnGetParamHeader(const u8 *elements, u32 length, u16 *sessionId, u16 *dstDevType,
                           u8 *dstMac, u32 *dstIp, u16 *srcDevType, u8 *srcMac, u32 *srcIp,
                           u8 convert);
u32 ptPktCmnSetParamTLV(void *at, u8 type, u8 length, const void *value);
// Element at `element` within `avail` bytes; copies at most `cap` bytes of
// its value. 2 + length, or 0 for no element or one that runs past `avail`.
u32 ptPktCmnGetParamTLV(const u8 *element, u32 avail, u8 *type, u8 *length, void *value, u32 cap);
// Offset of the first whole element of the type, copying its length and at
// most `cap` bytes of its value; -1 when none.
int ptPktCmnFindAndGetParamTLV(const u8 *elements, u16 length, u8 type, u8 *lenOut,
                               void *valueOut, u32 cap);
u16 ptPktCmnGetParamMyDevType();
u8 ptPktCmnGetParamMyCPUType();
u8 ptPktCmnGetParamMyCPUConf();
u8 ptPktCmnGetParamMyCPUNum();
u8 ptPktCmnGetParamMyAppType();
u16 ptPktCmnInstallParamNewSessionID();
int ptPktCmnSetParamSessionID(u16 id);
u16 ptPktCmnGetParamSessionID();
u16 ptPktCmnGetParamCurSessionSeqNum();
u16 ptPktCmnGetParamNextSessionSeqNum();
int ptPktCmnSetParamDstHdrValue(u16 devType, const u8 *mac, u32 ip);
int ptPktCmnGetParamDstHdrValue(u16 *devType, u8 *mac, u32 *ip);
int ptPktCmnSetParamDstDevType(u16 devType);
u16 ptPktCmnGetParamDstDevType();
int ptPktCmnSetParamDstIPAddr(u32 ip);
u32 ptPktCmnGetParamDstIPAddr();
int ptPktCmnSetParamDstMACAddr(const u8 *mac);
const u8 *ptPktCmnGetParamDstMACAddrPtr();
int ptPktCmnSetParamTAReqNotifyMode(u8 on);
u8 ptPktCmnGetParamTAReqNotifyMode();
int ptPktCmnWriteParamFromMsgData(const u8 *elements, u16 length);
u32 ptPktCmnReadParamIntoMsgBuf(const u8 *elements, u16 length, u8 *out);
u8 ptPktCmnGetByteValueFromByteHexString(const u8 *text);
