// The message-transfer slots: armed by the transfer order on the main
// thread (an idle slot is filled, then cState is stored with release), and
// served by the transfer client's thread (which reads cState with acquire
// and returns a slot to idle before cState goes back to 0).
#pragma once
#include "board/types.h"

#include <netinet/in.h>

#include <atomic>

constexpr int SPBACKUP_SLOTS = 4;
constexpr int SPBACKUP_FILES = 2000;
constexpr u32 SPBACKUP_PIECE = 16384;

enum { FTPCLI_C_IDLE = 0, FTPCLI_C_CONNECT = 1, FTPCLI_C_CONTROL = 2 };
enum { FTPCLI_D_NONE = 0, FTPCLI_D_SEND = 1 };

struct SpBackupSlot {
    u8 ucType;
    u8 ucRetry;
    i32 iCtrlSocket;            // -1 none
    i32 iDataSocket;            // -1 none
    std::atomic<u32> cState;
    u32 dState;
    i32 iStep;                  // row of the dialogue, -1 none
    i64 dwCtrlTime;             // monotonic ms of the attempt, then of the last reply
    char acCtrlLine[512];       // the last reply, then the command line
    char acReply[1024];         // reply lines gathered so far
    u32 uiReplyLen;
    u8 aucData[SPBACKUP_PIECE];
    u32 dwServerIp;             // host order
    sockaddr_in xLocalAddr;
    sockaddr_in xServerAddr;
    sockaddr_in xDataAddr;
    u16 wPort;
    i32 iFileIndex;
    i32 iFileCount;
    char acFileList[SPBACKUP_FILES][10];
    i32 iFileHandle;            // -1 none
    u8 bHeaderSent;
    u8 bPreamble;
    char acPreamblePath[41];    // 40 bytes of the header and a terminator
    char acDataPath[42];
    i64 llNextPiece;            // monotonic ms of the next data piece
    i32 iConnSocket = -1;       // control connection still being made, -1 none
    i64 llConnDeadline;         // monotonic ms by which it has to be made
};

// Slot i of the transfers (i < SPBACKUP_SLOTS): the console's orders and
// the voice store fill a slot while it is idle; the transfer worker (mail)
// runs it. cState, atomic, hands it over between them.
SpBackupSlot &spbackup_slot(int i);

// Lowest idle slot for the server (host order), or -1 when a busy slot
// serves it already (" **** Server Duplicated ****") or none is idle.
int FindEmptyPlace(u32 server);
// Lists the station's transferable messages into the slot: the number
// stored (at most 2,000).
int rumo_get_usr_file_list(int slot, const char *station);
// The transfer client sleeps on this descriptor while no slot is busy; an
// armed slot writes it.
int spbackup_wake_fd();
void spbackup_wake();
