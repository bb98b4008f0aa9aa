// Connection test and guarded send.
#include "runtime/sockcheck.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "runtime/print.h"
#include "runtime/relaxed.h"

namespace {
// The switch of the failed-getpeername line; TR_AREAS: none bound.
relaxed<u8> g_traceArea{TR_AREAS};

// The board kernel's option whose bits 0 and 1 mark a dead connection.
constexpr int SO_BOARD_CONNSTATE = 0x8000;
}

int Is_Connected(int socket)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &len) != 0) {
        const int err = errno;
        if (trace_switch((TraceArea)(u8)g_traceArea))
            mt_printf("Is_Connected [%d] error [%s]\r\n", socket, strerror(err));
        if (err == ENOTCONN)
            return 0;
    }
    int state = 0;
    socklen_t slen = sizeof state;
    if (getsockopt(socket, SOL_SOCKET, SO_BOARD_CONNSTATE, &state, &slen) == 0 && (state & 3))
        return 0;
    return 1;
}

int _HttpSafeSend(int socket, const void *buffer, u32 length, int flags)
{
    if (!Is_Connected(socket))
        return -1;
    return static_cast<int>(send(socket, buffer, length, flags | MSG_NOSIGNAL));
}

void sockcheck_trace_by(TraceArea area) { g_traceArea = area; }
