// TFTP read client (octet mode, 512-byte blocks) with the board's block-CRC
// extension and the upgrade-done report, and the CRC-32 of those blocks.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

inline constexpr u32 TFTP_TAG = 0x67899876;
inline constexpr int TFTP_BLOCK = 512;
inline constexpr int TFTP_POLLS = 3000;    // 10 ms each: about 30 s per block

enum TftpState { TFTP_OPENED = 1, TFTP_REQUESTED = 2, TFTP_RECEIVING = 3, TFTP_LAST = 4, TFTP_FAILED = 5 };
enum TftpError { TFTP_ERR_STATE = 100, TFTP_ERR_SEND = 101, TFTP_ERR_REQUESTS = 102, TFTP_ERR_TIMEOUT = 103 };

struct TftpTransfer {
    u32 tag;
    i32 state;
    i32 error;
    i32 socket;
    u32 server;              // network order
    u32 request_length;
    u8 request[100];
    i32 requests;
    u16 expected;
    sockaddr_in peer;
    bool peer_fixed;         // the first block came: only that address and port count
    bool connected;          // the socket is connected to the fixed peer
    i64 receive_wait_ms;     // the receive time-out the socket holds (0: none yet)
};

extern const u32 (&gadw_EccCrc32Table)[256];
u32 EccCrc32(u32 crc, const u8 *data, u32 length);

// The bench may shorten the poll's 10 ms (VMB_TFTP_POLL_MS).
u32 tftp_poll_ms();

// Null when the name is missing or 64 characters or more, the server is 0
// or broadcast, or no socket could be had (each printed).
TftpTransfer *TftpOpen(u32 server, const char *file_name);
int TftpReadWithCRC(TftpTransfer *t, u8 *buffer, int size);
int TftpRead(TftpTransfer *t, u8 *buffer, int size);
void TftpUpgradeOK(TftpTransfer *t);
void TftpClose(TftpTransfer *t);
void TftpAbort(TftpTransfer *t, u16 code);
u32 TftpStatus(const TftpTransfer *t);
