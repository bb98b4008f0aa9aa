// Connection test and guarded send of TCP sockets, for the web server and
// the clients that talk TCP to servers (message transfer, FTP).
#pragma once
#include "board/types.h"
#include "runtime/trace.h"

// Binds the failed-getpeername line to a trace switch: the web server binds
// its own at start. Until then the line is not traced.
void sockcheck_trace_by(TraceArea area);

// 0 when the socket is no longer connected (getpeername says ENOTCONN, or
// the board kernel's socket option 0x8000 marks it unusable); 1 otherwise.
int Is_Connected(int socket);
// send() with MSG_NOSIGNAL when Is_Connected says 1, else -1 without sending.
int _HttpSafeSend(int socket, const void *buffer, u32 length, int flags);
