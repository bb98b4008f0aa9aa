// The packet stack's answers to parameter-protocol messages.
#pragma once
#include "control/ptstack/ptstack.h"

// Receive side; the buffer's header is already in host order.
int ptPktRxProcessSubCtlParamMsg(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamCheckHdrMyDevID(const PtRxBuf *buf, u8 mode);
int ptPktRxProcessSubCtlParamPresenceReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamSessionStartReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamSessionEndReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamValueSetReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamValueGetReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamRestartReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamNotifyReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlParamNotifyRep(const PtRxBuf *buf);

// Sends a parameter message to an address and port in host order: reliable
// to a unicast address, once to a group.
int ptPktTxSendParamFormatedMsg(const u8 *msg, u32 length, u32 dstIp, u16 dstPort, u8 fromApp);
