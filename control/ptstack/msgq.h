// Inter-thread message queues between the main loop and the protocol stack.
// A message is a 4-byte header (sender, code, BE parameter length) followed
// by parameters in one of five layouts; at most 1,024 bytes in all.
#pragma once
#include "board/types.h"
#include "runtime/wake.h"

// Queue owners; the owner number is also the sender id in messages.
enum {
    APP_MAIN = 0,
    APP_SUB1 = 1,
    APP_SUB2 = 2,
    APP_SUB3 = 3,
    PROT_TX = 4,
    PROT_RX = 5,
    PROT_TMR = 6,
    PT_MSGQ_OWNERS = 7
};

// Slots (open modes) of an owner.
enum {
    PT_MSGQ_RCV = 0,
    PT_MSGQ_RCV_NB = 1,
    PT_MSGQ_SND = 2,
    PT_MSGQ_SND_NB = 3,
    PT_MSGQ_SLOTS = 4
};

// Message codes (header byte 1).
enum {
    GenCmd = 0,
    GenEvt = 1,
    GenReq = 2,
    GenRep = 3,
    MPPPCmd = 4,
    MPPPEvt = 5,
    MPPPReq = 6,
    MPPPRep = 7
};

constexpr u32 PT_MSGQ_MAX_LEN = 1024;
constexpr u32 PT_MSGQ_HDR_LEN = 4;
constexpr u32 PT_MSGQ_MAX_PARAM = PT_MSGQ_MAX_LEN - PT_MSGQ_HDR_LEN; // 1,020
constexpr u32 PT_MSGQ_DEF_PRIO = 16;

// One message buffer; messages are built and received in these.
struct PtMsgQMsg {
    u8 b[PT_MSGQ_MAX_LEN];
};

// Handle table entry of one owner's slot.
struct PtMsgQMngInfo {
    u32 handle;     // owner << 16 | slot
    int descriptor; // queue id, -1 while the slot is not open
};

// The queue id of an owner's slot, -1 while it is not open.
int ptMsgQDescriptor(u32 owner, u32 slot);
// Rung by every message sent to an owner's queue, so that its reader can
// sleep until a message comes instead of looking again and again.
vm_wake &ptMsgQWake(u32 owner);

// Queue handling. Failures are -1 with errno EINVAL.
int ptMsgQInitialize();
int ptMsgQTerminate();
i32 ptMsgQOpen(u32 owner, i32 mode, i32 readWrite);
int ptMsgQClose(i32 handle);
int ptMsgQSendPrio(i32 handle, const u8 *message, u32 priority);
int ptMsgQSend(i32 handle, const u8 *message);
int ptMsgQReceivePrio(i32 handle, void *buffer, u32 size, u32 *priority);
int ptMsgQReceive(i32 handle, void *buffer, u32 size);
// Waits for the next message of a receive queue; -1 when the queue is gone.
int ptMsgQReceiveWait(i32 handle, void *buffer, u32 size);
// The owner's send count, read before its queue is looked at; then
// ptMsgQWaitUntil sleeps until a message is sent after it or until the
// monotonic deadline in µs (< 0: none). 1 a message came, 0 deadline.
u32 ptMsgQSeen(i32 owner);
int ptMsgQWaitUntil(i32 owner, u32 seen, i64 deadline_us);
int ptMsgQCheckRcvMsgQOpened(i32 owner);
// Bytes the queue of a send handle takes before it is full; -1 when it
// is not open. A send refused for want of room fails with errno EAGAIN.
i32 ptMsgQRoom(i32 handle);
// What a Type 3 message of these part lengths takes of a queue.
constexpr u32 ptMsgQType3Size(u32 len1, u32 len2) { return PT_MSGQ_HDR_LEN + 12 + len1 + len2; }

// Header writers and readers.
int ptMsgQWriteHeaderSenderID(u8 *message, u8 id);
int ptMsgQWriteHeaderMessage(u8 *message, u8 code);
int ptMsgQWriteHeaderParamLen(u8 *message, u32 length);
int ptMsgQWriteHeaderAll(u8 *message, u8 id, u8 code, u32 length);
int ptMsgQGetHeaderLength();
int ptMsgQReadHeaderSenderID(const u8 *message, u8 *id);
int ptMsgQReadHeaderMessage(const u8 *message, u8 *code);
int ptMsgQReadHeaderParamLen(const u8 *message, u16 *length);
int ptMsgQReadHeaderAll(const u8 *message, u8 *id, u8 *code, u16 *length);
int ptMsgQReadParamSubMsg(const u8 *message, u32 *sub);

// Parameter writers: the byte count of the message written, 0 when refused.
u32 ptMsgQWriteParamPart(u8 *message, u32 offset, const void *data, u32 length);
u32 ptMsgQWriteParamType0(u8 *message, const void *data, u32 length);
u32 ptMsgQWriteParamType1(u8 *message, u32 value, const void *data, u32 length);
u32 ptMsgQWriteParamType2(u8 *message, u32 a, u32 b, u32 c);
u32 ptMsgQWriteParamType3(u8 *message, u32 sub, const void *part1, u32 len1,
                          const void *part2, u32 len2);
u32 ptMsgQWriteParamType4(u8 *message, u32 a, u32 b, const void *data, u32 length);

// Parameter readers. Out pointers may be null. Copy destinations must hold
// 1,020 bytes. A message whose embedded lengths run past its parameter
// length is refused (-1).
int ptMsgQReadParamType0(const u8 *message, u8 *data, u16 *length);
int ptMsgQReadParamType1(const u8 *message, u32 *value, u8 *data, u16 *length);
int ptMsgQReadParamType2(const u8 *message, u32 *a, u32 *b, u32 *c);
int ptMsgQReadParamType3(const u8 *message, u32 *sub, u8 *part1, u16 *len1,
                         u8 *part2, u16 *len2);
int ptMsgQReadParamType4(const u8 *message, u32 *a, u32 *b, u8 *data, u16 *length);
int ptMsgQGetParamType0(const u8 *message, const u8 **data, u16 *length);
int ptMsgQGetParamType1(const u8 *message, u32 *value, const u8 **data, u16 *length);
int ptMsgQGetParamType2(const u8 *message, u32 *a, u32 *b, u32 *c);
int ptMsgQGetParamType3(const u8 *message, u32 *sub, const u8 **part1, u16 *len1,
                        const u8 **part2, u16 *len2);
int ptMsgQGetParamType4(const u8 *message, u32 *a, u32 *b, const u8 **data,
                        u16 *length);

// Build a message in a local buffer and send it with priority 16.
int ptMsgQSendType0Msg(i32 handle, u8 sender, u8 code, const void *data, u32 length);
int ptMsgQSendType1Msg(i32 handle, u8 sender, u8 code, u32 value, const void *data,
                       u32 length);
int ptMsgQSendType2Msg(i32 handle, u8 sender, u8 code, u32 a, u32 b, u32 c);
int ptMsgQSendType3Msg(i32 handle, u8 sender, u8 code, u32 sub, const void *part1,
                       u32 len1, const void *part2, u32 len2);
int ptMsgQSendType4Msg(i32 handle, u8 sender, u8 code, u32 a, u32 b, const void *data,
                       u32 length);
int ptMsgQSendMPPPEvtMC(i32 handle, u8 sender, const void *data, u32 length);
