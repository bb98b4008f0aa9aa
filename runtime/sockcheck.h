// Connection test and guarded send of TCP sockets, for the web server and
// the clients that talk TCP to servers (message transfer, FTP).
#pragma once
#include "board/types.h"
#include "runtime/relaxed.h"

// Trace switch of the failed-getpeername line; the web server binds it to
// its trace switch at start. Null: no trace.
extern const relaxed<u8> *g_pucSockCheckTrace;

// 0 when the socket is no longer connected (getpeername says ENOTCONN, or
// the board kernel's socket option 0x8000 marks it unusable); 1 otherwise.
int Is_Connected(int socket);
// send() with MSG_NOSIGNAL when Is_Connected says 1, else -1 without sending.
int _HttpSafeSend(int socket, const void *buffer, u32 length, int flags);
