// The packet stack's side of NAT discovery: answers to binding requests of
// other devices, the client's steps advanced by responses, time-out and
// give-up, and the three senders.
#pragma once
#include "control/ptstack/ptstack.h"

// Client time-outs of one request, ms.
constexpr u32 STUN_CLIENT_TMO_MS = 4000;
constexpr u32 STUN_CLIENT_TMO_CHANGE_IP_MS = 5000;
// Error bits of a binding error response.
enum : u16 { STUN_ERR_NO_SOURCE = 2, STUN_ERR_BAD_REQUEST = 4, STUN_ERR_NO_2ND_SERVER = 8 };

// Receive side; the buffer's header is already in host order.
int ptPktRxProcessSubCtlSTUNMsg(const PtRxBuf *buf);
int ptPktRxProcessSubCtlSTUNBindReq(const PtRxBuf *buf);
int ptPktRxProcessSubCtlSTUNBindRep(const PtRxBuf *buf);
int ptPktRxProcessSubCtlSTUNBindErrRep(const PtRxBuf *buf);

// Senders; addresses and ports in host order.
int ptPktTxMakeAndSendSTUNBindReqMsg(u32 serverIp, u16 serverPort, u32 respIp, u16 respPort,
                                     u16 changeFlags, u8 viaMcSock);
int ptPktTxMakeAndSendSTUNBindRepMsg(u32 dstIp, u16 dstPort, u32 mappedIp, u16 mappedPort,
                                     u32 changedIp, u16 changedPort, u32 reflIp, u16 reflPort,
                                     u8 viaMcSock, u8 version);
int ptPktTxMakeAndSendSTUNBindErrRepMsg(u32 dstIp, u16 dstPort, u16 code, u8 viaMcSock,
                                        u8 version);

u32 ptPktTxSTUNTmrCB(u32 timerId, u32 param1, uintptr_t param2);
// A binding request was given up by the retransmission (send lock held).
void ptPktTxSTUNBindReqGivenUp();
// Whether a packet being given up is a binding request.
bool ptPktTxIsSTUNBindReq(const u8 *packet);

// Sub-control message of a General request (isReply 0) or reply (1) with
// its header in host order: NAT discovery when the client is enabled, or
// the parameter protocol.
int ptPktRxProcessSubCtlMsg(const PtRxBuf *buf, u8 isReply);
